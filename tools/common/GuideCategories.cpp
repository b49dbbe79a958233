// The category table and the words guides use for each category, in English and the other
// languages of the guides published for Linux TV software (German, French, Spanish, Italian,
// Dutch, Portuguese, the Nordic languages, Polish, Russian and Japanese).
#include "tools/common/GuideCategories.h"

#include <string>
#include <unordered_map>

#include "foundation/TextFold.h"

namespace {

struct Word {
    const char* pszWord;  // folded: small letters, no accents where the fold drops them
    uint16_t nID;
};

// Longer phrases before the words they hold, so that "game show" wins over "show".
constexpr Word kWords[] = {
    // Film
    {"feature film", 1},
    {"movie", 1},
    {"movies", 1},
    {"film", 1},
    {"films", 1},
    {"spielfilm", 1},
    {"kinofilm", 1},
    {"pelicula", 1},
    {"película", 1},
    {"cine", 1},
    {"cinema", 1},
    {"filme", 1},
    {"speelfilm", 1},
    {"spillefilm", 1},
    {"elokuva", 1},
    {"lungometraggio", 1},
    {"thriller film", 1},
    {"фильм", 1},
    {"кино", 1},
    {"映画", 1},
    // News
    {"current affairs", 2},
    {"news", 2},
    {"nachrichten", 2},
    {"informationen", 2},
    {"actualités", 2},
    {"actualites", 2},
    {"journal", 2},
    {"information", 2},
    {"noticias", 2},
    {"informativo", 2},
    {"telediario", 2},
    {"notiziario", 2},
    {"telegiornale", 2},
    {"tg", 2},
    {"nieuws", 2},
    {"notícias", 2},
    {"noticiário", 2},
    {"nyheter", 2},
    {"nyheder", 2},
    {"uutiset", 2},
    {"wiadomości", 2},
    {"weather", 2},
    {"wetter", 2},
    {"météo", 2},
    {"новости", 2},
    {"ニュース", 2},
    {"報道", 2},
    // Sport
    {"sports", 3},
    {"sport", 3},
    {"football", 3},
    {"soccer", 3},
    {"fußball", 3},
    {"fussball", 3},
    {"deportes", 3},
    {"deporte", 3},
    {"esportes", 3},
    {"desporto", 3},
    {"urheilu", 3},
    {"calcio", 3},
    {"tennis", 3},
    {"cricket", 3},
    {"rugby", 3},
    {"golf", 3},
    {"motorsport", 3},
    {"idrott", 3},
    {"спорт", 3},
    {"スポーツ", 3},
    // Drama
    {"drama", 4},
    {"crime", 4},
    {"krimi", 4},
    {"policier", 4},
    {"série", 4},
    {"serie", 4},
    {"series", 4},
    {"fiction", 4},
    {"thriller", 4},
    {"fernsehserie", 4},
    {"dramat", 4},
    {"draama", 4},
    {"сериал", 4},
    {"драма", 4},
    {"ドラマ", 4},
    // Comedy
    {"sitcom", 5},
    {"comedy", 5},
    {"komödie", 5},
    {"comédie", 5},
    {"comedia", 5},
    {"commedia", 5},
    {"komedie", 5},
    {"komedi", 5},
    {"comédia", 5},
    {"komedia", 5},
    {"humour", 5},
    {"комедия", 5},
    // Documentary
    {"documentary", 6},
    {"documentaries", 6},
    {"dokumentation", 6},
    {"doku", 6},
    {"dokumentarfilm", 6},
    {"documentaire", 6},
    {"documental", 6},
    {"documentario", 6},
    {"documentário", 6},
    {"dokumentär", 6},
    {"dokumentar", 6},
    {"dokumentti", 6},
    {"dokument", 6},
    {"factual", 6},
    {"science", 6},
    {"nature", 6},
    {"history", 6},
    {"education", 6},
    {"wissenschaft", 6},
    {"natur", 6},
    {"документальный", 6},
    {"ドキュメンタリー", 6},
    // Children
    {"children's", 7},
    {"childrens", 7},
    {"children", 7},
    {"kids", 7},
    {"youth", 7},
    {"animation", 7},
    {"cartoon", 7},
    {"cartoons", 7},
    {"kinder", 7},
    {"kindersendung", 7},
    {"jugend", 7},
    {"enfants", 7},
    {"jeunesse", 7},
    {"infantil", 7},
    {"niños", 7},
    {"bambini", 7},
    {"ragazzi", 7},
    {"kinderen", 7},
    {"jeugd", 7},
    {"barn", 7},
    {"børn", 7},
    {"lapset", 7},
    {"dzieci", 7},
    {"crianças", 7},
    {"детям", 7},
    {"мультфильм", 7},
    {"アニメ", 7},
    {"キッズ", 7},
    // Music
    {"music", 8},
    {"musik", 8},
    {"musique", 8},
    {"música", 8},
    {"musica", 8},
    {"muziek", 8},
    {"musiikki", 8},
    {"muzyka", 8},
    {"concert", 8},
    {"konzert", 8},
    {"ballet", 8},
    {"dance", 8},
    {"opera", 8},
    {"музыка", 8},
    {"音楽", 8},
    // Quiz (before Entertainment for "game show")
    {"game show", 12},
    {"gameshow", 12},
    {"quiz", 12},
    {"quizshow", 12},
    {"jeu", 12},
    {"concurso", 12},
    {"spielshow", 12},
    {"tietovisa", 12},
    // Soap
    {"soap opera", 10},
    {"soap", 10},
    {"telenovela", 10},
    {"seifenoper", 10},
    {"daily soap", 10},
    {"feuilleton", 10},
    // Entertainment
    {"entertainment", 9},
    {"talk show", 9},
    {"talkshow", 9},
    {"show", 9},
    {"variety", 9},
    {"reality", 9},
    {"unterhaltung", 9},
    {"divertissement", 9},
    {"entretenimiento", 9},
    {"intrattenimento", 9},
    {"amusement", 9},
    {"underholdning", 9},
    {"underhållning", 9},
    {"viihde", 9},
    {"rozrywka", 9},
    {"entretenimento", 9},
    {"развлечения", 9},
    {"バラエティ", 9},
    // Lifestyle
    {"lifestyle", 11},
    {"leisure", 11},
    {"hobbies", 11},
    {"cookery", 11},
    {"cooking", 11},
    {"food", 11},
    {"travel", 11},
    {"home and garden", 11},
    {"garden", 11},
    {"gardening", 11},
    {"fashion", 11},
    {"magazine", 11},
    {"freizeit", 11},
    {"ratgeber", 11},
    {"kochen", 11},
    {"reise", 11},
    {"cuisine", 11},
    {"voyage", 11},
    {"cocina", 11},
    {"viajes", 11},
    {"magazin", 11},
};

// Whether the folded text has the word at `at` as a whole word.
bool WholeWordAt(const std::string& text, size_t at, size_t length)
{
    auto isWord = [&](size_t pos) {
        size_t p = pos;
        return textfold::IsWordCodePoint(textfold::DecodeUTF8(text, p));
    };
    if (at > 0) {
        size_t start = at - 1;
        while (start > 0 && (uint8_t(text[start]) & 0xC0) == 0x80)
            --start;
        if (isWord(start))
            return false;
    }
    return at + length >= text.size() || !isWord(at + length);
}

// The category of the table word that comes first in the text.
uint16_t MatchCategory(std::string_view text)
{
    static const std::vector<std::pair<std::string, uint16_t>> folded = [] {
        std::vector<std::pair<std::string, uint16_t>> words;
        for (const Word& w : kWords)
            words.emplace_back(textfold::FoldText(w.pszWord), w.nID);
        return words;
    }();
    const std::string haystack = textfold::FoldText(text);
    size_t bestAt = std::string::npos;
    size_t bestLength = 0;
    uint16_t best = 0;
    for (const auto& [word, id] : folded) {
        for (size_t at = haystack.find(word); at != std::string::npos && at <= bestAt;
             at = haystack.find(word, at + 1)) {
            if (!WholeWordAt(haystack, at, word.size()))
                continue;
            // The earliest word wins; at one place the longer phrase does.
            if (at < bestAt || word.size() > bestLength) {
                bestAt = at;
                bestLength = word.size();
                best = id;
            }
            break;
        }
    }
    return best;
}

}  // namespace

const std::vector<GuideCategory>& GuideCategories()
{
    static const std::vector<GuideCategory> list = {
        {1, "Film"},     {2, "News"},  {3, "Sport"},         {4, "Drama"}, {5, "Comedy"},     {6, "Documentary"},
        {7, "Children"}, {8, "Music"}, {9, "Entertainment"}, {10, "Soap"}, {11, "Lifestyle"}, {12, "Quiz"},
    };
    return list;
}

uint16_t CategoryOfGuideText(std::string_view text)
{
    // Guides repeat a few category texts on every programme: the answers are kept, a bounded
    // number per thread.
    thread_local std::unordered_map<std::string, uint16_t> known;
    if (auto it = known.find(std::string(text)); it != known.end())
        return it->second;
    if (known.size() >= 4096)
        known.clear();
    const uint16_t id = MatchCategory(text);
    known.emplace(std::string(text), id);
    return id;
}
