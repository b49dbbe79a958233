// The category table and the words guides use for each category, in English and the other
// languages of the guides published for Linux TV software (German, French, Spanish, Italian,
// Dutch, Portuguese, the Nordic languages, Polish, Russian and Japanese).
#include "tools/common/GuideCategories.h"

#include <string>
#include <unordered_map>

#include "foundation/TextFold.h"

namespace {

// One entry of the search table. The word is folded again at first use, so a listed accented form
// and its plain form may fold to the same text and both still map to the same category.
struct Word {
    const char* pszWord;  // folded: small letters, no accents where the fold drops them
    uint16_t nID;
};

// Longer phrases before the words they hold, so that "game show" wins over "show".
constexpr Word kWords[] = {
    // Movies
    {"feature film", kCategoryMovies},
    {"movie", kCategoryMovies},
    {"movies", kCategoryMovies},
    {"film", kCategoryMovies},
    {"films", kCategoryMovies},
    {"spielfilm", kCategoryMovies},
    {"kinofilm", kCategoryMovies},
    {"pelicula", kCategoryMovies},
    {"película", kCategoryMovies},
    {"cine", kCategoryMovies},
    {"cinema", kCategoryMovies},
    {"filme", kCategoryMovies},
    {"speelfilm", kCategoryMovies},
    {"spillefilm", kCategoryMovies},
    {"elokuva", kCategoryMovies},
    {"lungometraggio", kCategoryMovies},
    {"thriller film", kCategoryMovies},
    {"фильм", kCategoryMovies},
    {"кино", kCategoryMovies},
    {"映画", kCategoryMovies},
    // News
    {"current affairs", kCategoryNews},
    {"news", kCategoryNews},
    {"nachrichten", kCategoryNews},
    {"informationen", kCategoryNews},
    {"actualités", kCategoryNews},
    {"actualites", kCategoryNews},
    {"journal", kCategoryNews},
    {"information", kCategoryNews},
    {"noticias", kCategoryNews},
    {"informativo", kCategoryNews},
    {"telediario", kCategoryNews},
    {"notiziario", kCategoryNews},
    {"telegiornale", kCategoryNews},
    {"tg", kCategoryNews},
    {"nieuws", kCategoryNews},
    {"notícias", kCategoryNews},
    {"noticiário", kCategoryNews},
    {"nyheter", kCategoryNews},
    {"nyheder", kCategoryNews},
    {"uutiset", kCategoryNews},
    {"wiadomości", kCategoryNews},
    {"weather", kCategoryNews},
    {"wetter", kCategoryNews},
    {"météo", kCategoryNews},
    {"новости", kCategoryNews},
    {"ニュース", kCategoryNews},
    {"報道", kCategoryNews},
    // Sports
    {"sports", kCategorySports},
    {"sport", kCategorySports},
    {"football", kCategorySports},
    {"soccer", kCategorySports},
    {"fußball", kCategorySports},
    {"fussball", kCategorySports},
    {"deportes", kCategorySports},
    {"deporte", kCategorySports},
    {"esportes", kCategorySports},
    {"desporto", kCategorySports},
    {"urheilu", kCategorySports},
    {"calcio", kCategorySports},
    {"tennis", kCategorySports},
    {"cricket", kCategorySports},
    {"rugby", kCategorySports},
    {"golf", kCategorySports},
    {"motorsport", kCategorySports},
    {"idrott", kCategorySports},
    {"спорт", kCategorySports},
    {"スポーツ", kCategorySports},
    // Dramas and series
    {"drama", kCategoryDramas},
    {"crime", kCategoryDramas},
    {"krimi", kCategoryDramas},
    {"policier", kCategoryDramas},
    {"série", kCategorySeries},
    {"serie", kCategorySeries},
    {"series", kCategorySeries},
    {"fiction", kCategoryDramas},
    {"science fiction", kCategoryScienceFiction},
    {"sci-fi", kCategoryScienceFiction},
    {"thriller", kCategoryDramas},
    {"fernsehserie", kCategorySeries},
    {"dramat", kCategoryDramas},
    {"draama", kCategoryDramas},
    {"сериал", kCategorySeries},
    {"драма", kCategoryDramas},
    {"ドラマ", kCategoryDramas},
    // Comedies and sitcoms
    {"sitcom", kCategorySitcoms},
    {"comedy", kCategoryComedies},
    {"komödie", kCategoryComedies},
    {"comédie", kCategoryComedies},
    {"comedia", kCategoryComedies},
    {"commedia", kCategoryComedies},
    {"komedie", kCategoryComedies},
    {"komedi", kCategoryComedies},
    {"comédia", kCategoryComedies},
    {"komedia", kCategoryComedies},
    {"humour", kCategoryComedies},
    {"комедия", kCategoryComedies},
    // Documentaries, nature, history, science and education
    {"documentary", kCategoryDocumentaries},
    {"documentaries", kCategoryDocumentaries},
    {"dokumentation", kCategoryDocumentaries},
    {"doku", kCategoryDocumentaries},
    {"dokumentarfilm", kCategoryDocumentaries},
    {"documentaire", kCategoryDocumentaries},
    {"documental", kCategoryDocumentaries},
    {"documentario", kCategoryDocumentaries},
    {"documentário", kCategoryDocumentaries},
    {"dokumentär", kCategoryDocumentaries},
    {"dokumentar", kCategoryDocumentaries},
    {"dokumentti", kCategoryDocumentaries},
    {"dokument", kCategoryDocumentaries},
    {"factual", kCategoryDocumentaries},
    {"science", kCategoryScience},
    {"nature", kCategoryNature},
    {"history", kCategoryHistory},
    {"education", kCategoryEducation},
    {"wissenschaft", kCategoryScience},
    {"natur", kCategoryNature},
    {"документальный", kCategoryDocumentaries},
    {"ドキュメンタリー", kCategoryDocumentaries},
    // Children's programmes and animations
    {"children's", kCategoryChildrens},
    {"childrens", kCategoryChildrens},
    {"children", kCategoryChildrens},
    {"kids", kCategoryChildrens},
    {"youth", kCategoryChildrens},
    {"animation", kCategoryAnimations},
    {"cartoon", kCategoryAnimations},
    {"cartoons", kCategoryAnimations},
    {"kinder", kCategoryChildrens},
    {"kindersendung", kCategoryChildrens},
    {"jugend", kCategoryChildrens},
    {"enfants", kCategoryChildrens},
    {"jeunesse", kCategoryChildrens},
    {"infantil", kCategoryChildrens},
    {"niños", kCategoryChildrens},
    {"bambini", kCategoryChildrens},
    {"ragazzi", kCategoryChildrens},
    {"kinderen", kCategoryChildrens},
    {"jeugd", kCategoryChildrens},
    {"barn", kCategoryChildrens},
    {"børn", kCategoryChildrens},
    {"lapset", kCategoryChildrens},
    {"dzieci", kCategoryChildrens},
    {"crianças", kCategoryChildrens},
    {"детям", kCategoryChildrens},
    {"мультфильм", kCategoryAnimations},
    {"アニメ", kCategoryAnimations},
    {"キッズ", kCategoryChildrens},
    // Music
    {"music", kCategoryMusic},
    {"musik", kCategoryMusic},
    {"musique", kCategoryMusic},
    {"música", kCategoryMusic},
    {"musica", kCategoryMusic},
    {"muziek", kCategoryMusic},
    {"musiikki", kCategoryMusic},
    {"muzyka", kCategoryMusic},
    {"concert", kCategoryMusic},
    {"konzert", kCategoryMusic},
    {"ballet", kCategoryMusic},
    {"dance", kCategoryMusic},
    {"opera", kCategoryMusic},
    {"музыка", kCategoryMusic},
    {"音楽", kCategoryMusic},
    // Quiz and game shows (before Entertainment for "game show")
    {"game show", kCategoryGameShows},
    {"gameshow", kCategoryGameShows},
    {"quiz", kCategoryQuizShows},
    {"quizshow", kCategoryQuizShows},
    {"jeu", kCategoryGameShows},
    {"concurso", kCategoryGameShows},
    {"spielshow", kCategoryGameShows},
    {"tietovisa", kCategoryQuizShows},
    // Soaps
    {"soap opera", kCategorySoaps},
    {"soap", kCategorySoaps},
    {"telenovela", kCategorySoaps},
    {"seifenoper", kCategorySoaps},
    {"daily soap", kCategorySoaps},
    {"feuilleton", kCategorySoaps},
    // Entertainment, talk shows and reality
    {"entertainment", kCategoryEntertainment},
    {"talk show", kCategoryTalkShows},
    {"talkshow", kCategoryTalkShows},
    {"show", kCategoryEntertainment},
    {"variety", kCategoryEntertainment},
    {"reality", kCategoryReality},
    {"unterhaltung", kCategoryEntertainment},
    {"divertissement", kCategoryEntertainment},
    {"entretenimiento", kCategoryEntertainment},
    {"intrattenimento", kCategoryEntertainment},
    {"amusement", kCategoryEntertainment},
    {"underholdning", kCategoryEntertainment},
    {"underhållning", kCategoryEntertainment},
    {"viihde", kCategoryEntertainment},
    {"rozrywka", kCategoryEntertainment},
    {"entretenimento", kCategoryEntertainment},
    {"развлечения", kCategoryEntertainment},
    {"バラエティ", kCategoryEntertainment},
    // Magazines, cookery, travel, gardening and fashion
    {"lifestyle", kCategoryMagazines},
    {"leisure", kCategoryMagazines},
    {"hobbies", kCategoryMagazines},
    {"cookery", kCategoryCookery},
    {"cooking", kCategoryCookery},
    {"food", kCategoryCookery},
    {"travel", kCategoryTravel},
    {"home and garden", kCategoryGardening},
    {"garden", kCategoryGardening},
    {"gardening", kCategoryGardening},
    {"fashion", kCategoryFashion},
    {"magazine", kCategoryMagazines},
    {"freizeit", kCategoryMagazines},
    {"ratgeber", kCategoryMagazines},
    {"kochen", kCategoryCookery},
    {"reise", kCategoryTravel},
    {"cuisine", kCategoryCookery},
    {"voyage", kCategoryTravel},
    {"cocina", kCategoryCookery},
    {"viajes", kCategoryTravel},
    {"magazin", kCategoryMagazines},
};

// Whether the folded text has the word at `at` as a whole word.
bool WholeWordAt(const std::string& text, size_t at, size_t length)
{
    auto isWord = [&](size_t pos) {
        size_t p = pos;
        return textfold::IsWordCodePoint(textfold::DecodeUTF8(text, p));
    };
    // At the start of the text there is nothing before the word, so only the end is checked.
    if (at > 0) {
        size_t start = at - 1;
        while (start > 0 && (uint8_t(text[start]) & 0xC0) == 0x80)
            --start;
        if (isWord(start))
            return false;
    }
    // A word that runs to the end of the text has no following character and passes.
    return at + length >= text.size() || !isWord(at + length);
}

// The category of the table word that comes first in the text.
uint16_t MatchCategory(std::string_view text)
{
    // The table is folded once, on the first call. Static initialization guards this even when
    // threads call at the same time, and each lookup then compares folded with folded.
    static const std::vector<std::pair<std::string, uint16_t>> folded = [] {
        std::vector<std::pair<std::string, uint16_t>> words;
        for (const Word& w : kWords)
            words.emplace_back(textfold::FoldText(w.pszWord), w.nID);
        return words;
    }();
    // Fold the text the same way, so case and dropped accents do not stop a match.
    const std::string haystack = textfold::FoldText(text);
    size_t bestAt = std::string::npos;
    size_t bestLength = 0;
    uint16_t best = 0;
    // Tries every word and keeps the earliest whole-word place. For example, "Comedy drama" first
    // matches drama at 7, then comedy at 0, so the result is Comedies. At one shared place the
    // longer word wins, so "thriller film" gives Movies although "thriller" alone gives Dramas.
    // With no match the result is 0.
    for (const auto& [word, id] : folded) {
        // The loop stops at the best place found so far, since a later occurrence cannot win. In
        // "game show", "show" at 5 is never checked once "game show" holds place 0.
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
            // The first whole-word occurrence is this word's earliest, so later occurrences are
            // not searched.
            break;
        }
    }
    return best;
}

}  // namespace

// Built on the first call and returned by reference, so all callers share the one vector for the
// program's life.
const std::vector<GuideCategory>& GuideCategories()
{
    static const std::vector<GuideCategory> list = {
        {kCategoryMovies, "Movies"},
        {kCategoryNews, "News"},
        {kCategorySoaps, "Soaps"},
        {kCategoryDocumentaries, "Documentaries"},
        {kCategoryDramas, "Dramas"},
        {kCategoryQuizShows, "Quiz Shows"},
        {kCategorySports, "Sports"},
        {kCategoryGameShows, "Game Shows"},
        {kCategoryMusic, "Music"},
        {kCategoryTalkShows, "Talk Shows"},
        {kCategorySitcoms, "Sitcoms"},
        {kCategoryNature, "Nature"},
        {kCategorySeries, "Series"},
        {16, "Kids Dramas"},
        {kCategoryAnimations, "Animations"},
        {kCategoryMagazines, "Magazines"},
        {kCategoryCookery, "Cookery"},
        {kCategoryComedies, "Comedies"},
        {kCategoryChildrens, "Children's"},
        {22, "Consumer"},
        {kCategoryEntertainment, "Entertainment"},
        {kCategoryGardening, "Gardening"},
        {25, "Health"},
        {27, "DIY"},
        {kCategoryTravel, "Travel"},
        {kCategoryFashion, "Fashion"},
        {kCategoryScienceFiction, "Science Fiction"},
        {31, "Adult Entertainment"},
        {32, "Special Interest"},
        {34, "Religion"},
        {kCategoryEducation, "Education"},
        {kCategoryHistory, "History"},
        {kCategoryScience, "Science"},
        {38, "Politics"},
        {39, "Motoring"},
        {40, "Technology"},
        {48, "Arts"},
        {49, "Business and Finance"},
        {50, "Chat Shows"},
        {kCategoryReality, "Reality Shows"},
    };
    return list;
}

// Maps a guide's category text to a category id, or 0 when no table word appears in it.
uint16_t CategoryOfGuideText(std::string_view text)
{
    // Guides repeat a few category texts on every programme: the answers are kept, a bounded
    // number per thread.
    thread_local std::unordered_map<std::string, uint16_t> known;
    // Each thread has its own map, so lookups and inserts need no lock.
    if (auto it = known.find(std::string(text)); it != known.end())
        return it->second;
    // The map is bounded by emptying it whole once it holds 4096 texts, rather than evicting
    // single entries. The next lookups then refill it.
    if (known.size() >= 4096)
        known.clear();
    const uint16_t id = MatchCategory(text);
    known.emplace(std::string(text), id);
    return id;
}
