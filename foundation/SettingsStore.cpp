// The settings store: the table, its XML file, the scrambled form of values and safe saving.
#include "foundation/SettingsStore.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>

#include "foundation/CRC.h"
#include "foundation/DeploymentKeys.h"
#include "foundation/Exceptions.h"
#include "foundation/FolderPaths.h"
#include "foundation/HexDigit.h"
#include "foundation/KRXML.h"
#include "foundation/Log.h"
#include "foundation/Tea.h"
#include "platform/Clock.h"
#include "platform/File.h"
#include "platform/PathText.h"

namespace {

// The root element's name, which is also the element that marks a nested group inside it (see
// ReadGroup).
constexpr const char* kRootName = "ApplicationSettings";
// These markers surround the hex digits of a scrambled value. Unscramble also accepts bare hex
// when the two markers are not both present.
constexpr const char* kScrambleStart = "ASXSTART";
constexpr const char* kScrambleEnd = "ASXEND";
// A scrambled value never unpacks to more than this.
constexpr size_t kMaxUnscrambledSize = 16u << 20;

// Gives the type word written to the file, which ReadGroup maps back to a kind. kindString, and
// any value outside the four kinds, falls through to "string".
const char* TypeWord(CSettingsStore::Kind kind)
{
    switch (kind) {
    case CSettingsStore::kindUInt:
        return "uint";
    case CSettingsStore::kindBool:
        return "bool";
    case CSettingsStore::kindScrambled:
        return "string-enc";
    case CSettingsStore::kindString:
        break;
    }
    return "string";
}

// A setting read from a file, before it enters the table.
struct ReadSetting {
    std::string name;
    CSettingsStore::Kind kind;
    std::string text;
    uint32_t number = 0;
};

// Collects the settings of an "ApplicationSettings" element; a nested one is a group whose name
// and "." go in front of the names inside it. Unknown elements and types are skipped.
void ReadGroup(KRXML::CElement* element, const std::string& prefix, std::vector<ReadSetting>& out)
{
    // Walks the children in document order. Example: a nested group named "ui" holding a setting
    // "width" adds "ui.width". A group with no name attribute adds only ".".
    KRXML::CElementIterator children(element);
    while (KRXML::CElement* child = children.Next()) {
        const char* name = child->GetAttribute("name");
        if (child->m_strName == kRootName) {
            ReadGroup(child, prefix + (name ? name : "") + ".", out);
            continue;
        }
        const char* type = child->GetAttribute("type");
        const char* value = child->GetAttribute("value");
        // Any element that is not "setting", or lacks any of the three attributes, is dropped
        // without error.
        if (child->m_strName != "setting" || !name || !type || !value)
            continue;
        // text keeps the raw value attribute for every kind. Only the number kinds fill number,
        // and only the scrambled kind replaces text.
        ReadSetting setting{prefix + name, CSettingsStore::kindString, value};
        if (NamesEqual(type, "string")) {
        } else if (NamesEqual(type, "uint")) {
            setting.kind = CSettingsStore::kindUInt;
            child->GetAttributeInt("value", setting.number);
        } else if (NamesEqual(type, "bool")) {
            setting.kind = CSettingsStore::kindBool;
            child->GetAttributeInt("value", setting.number);
            // Any nonzero number collapses to 1, so "7" reads as true.
            setting.number = setting.number != 0;
        } else if (NamesEqual(type, "string-enc")) {
            setting.kind = CSettingsStore::kindScrambled;
            // A value that fails to unscramble is dropped, so its getter later answers with the
            // default, as for a missing setting.
            if (!CSettingsStore::Unscramble(value, setting.text))
                continue;
        } else {
            continue;
        }
        out.push_back(std::move(setting));
    }
}

}  // namespace

CSettingsStore::CSettingsStore(unsigned daysToKeep) : m_nDaysToKeep(daysToKeep) {}

CSettingsStore::~CSettingsStore()
{
    // Save answers false without writing when Load never set a path. A failed save is not reported
    // here.
    if (IsModified())
        Save();
}

// The caller must hold m_lock. It scans the single bucket chain chosen by NameBucket. The pointer
// stays valid only until that chain is next changed, because inserting into the vector can move
// its entries.
const CSettingsStore::Entry* CSettingsStore::Lookup(const std::string& name) const
{
    for (const Entry& entry : m_buckets[NameBucket(name)])
        if (NamesEqual(entry.name, name))
            return &entry;
    return nullptr;
}

CSettingsStore::Entry& CSettingsStore::Put(const std::string& name, Kind kind)
{
    // The store counts as modified even when the new value equals the old one. The caller must
    // hold m_lock.
    m_bModified = true;
    Chain& chain = m_buckets[NameBucket(name)];
    for (Entry& entry : chain) {
        if (NamesEqual(entry.name, name)) {
            // A match is reset in place, so text or number left from an earlier kind is cleared
            // and the entry keeps its position in the chain.
            entry = Entry{name, kind, {}, 0};
            return entry;
        }
    }
    // New names go to the front of their chain. This is the order in which List and WriteFile meet
    // them.
    return *chain.insert(chain.begin(), Entry{name, kind, {}, 0});
}

bool CSettingsStore::Exists(const std::string& name) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return Lookup(name) != nullptr;
}

void CSettingsStore::Remove(const std::string& name)
{
    std::lock_guard<std::mutex> guard(m_lock);
    Chain& chain = m_buckets[NameBucket(name)];
    for (auto it = chain.begin(); it != chain.end(); ++it) {
        // m_bModified changes only when a setting was actually removed.
        if (NamesEqual(it->name, name)) {
            chain.erase(it);
            m_bModified = true;
            return;
        }
    }
}

bool CSettingsStore::GetString(const std::string& name, std::string& out, const char* defaultValue) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const Entry* entry = Lookup(name);
    // Scrambled settings are held as clear text in memory. They are scrambled only when WriteFile
    // writes them.
    if (entry && (entry->kind == kindString || entry->kind == kindScrambled)) {
        out = entry->text;
        return true;
    }
    if (defaultValue)
        out = defaultValue;
    return false;
}

bool CSettingsStore::GetUInt(const std::string& name, uint32_t& out, uint32_t defaultValue) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const Entry* entry = Lookup(name);
    // A kind mismatch counts as absent. Example: a setting stored by SetBool and read with GetUInt
    // yields the default and false.
    out = entry && entry->kind == kindUInt ? entry->number : defaultValue;
    return entry && entry->kind == kindUInt;
}

bool CSettingsStore::GetBool(const std::string& name, bool& out, bool defaultValue) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const Entry* entry = Lookup(name);
    out = entry && entry->kind == kindBool ? entry->number != 0 : defaultValue;
    return entry && entry->kind == kindBool;
}

void CSettingsStore::SetString(const std::string& name, const std::string& value, bool scramble)
{
    std::lock_guard<std::mutex> guard(m_lock);
    Put(name, scramble ? kindScrambled : kindString).text = value;
}

void CSettingsStore::SetUInt(const std::string& name, uint32_t value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    Put(name, kindUInt).number = value;
}

void CSettingsStore::SetBool(const std::string& name, bool value)
{
    std::lock_guard<std::mutex> guard(m_lock);
    Put(name, kindBool).number = value ? 1 : 0;
}

void CSettingsStore::SetDaysToKeep(unsigned days)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_nDaysToKeep = days;
}

void CSettingsStore::SetFolderPaths(const CFolderPaths* paths)
{
    std::lock_guard<std::mutex> guard(m_lock);
    m_pFolders = paths;
}

bool CSettingsStore::IsModified() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_bModified;
}

namespace {

// Reads the settings of a file; false with the reason when it cannot be read or parsed or has no
// root element.
bool ReadSettingsFile(const std::string& path, std::vector<ReadSetting>& settings, std::string& error)
{
    KRXML::CElement* parsed = nullptr;
    try {
        // ParseFile either answers false, and the reason comes from the last system error, or
        // throws a CBaseException pointer. This code takes the pointer's text and then deletes it.
        if (!KRXML::ParseFile(path, true, parsed))
            error = "Failed to read file '" + path + "': " + FormatLastError();
    } catch (CBaseException* e) {
        error = e->GetText();
        e->Delete();
    }
    if (parsed) {
        // The smart pointer owns the parsed tree and frees it when this block ends.
        KRXML::CElementPtr root(parsed);
        if (KRXML::CElement* settingsElement = root->FindChild(kRootName))
            ReadGroup(settingsElement, std::string(), settings);
        else
            error = std::string("The file has no ") + kRootName + " element";
    }
    return error.empty();
}

}  // namespace

bool CSettingsStore::Load(const std::string& path)
{
    std::lock_guard<std::mutex> guard(m_lock);
    // The path is kept even when reading fails, so a later Save still writes there.
    m_strPath = path;
    m_strLoadProblem.clear();
    m_bDamagedFile = false;
    // A save that stopped between putting the old file aside and moving the new one in leaves
    // only the ".old" copy.
    std::string source = path;
    // The ".old" copy stands in only when the main file is absent.
    if (!plat::FileExists(path) && plat::FileExists(path + ".old"))
        source = path + ".old";

    std::string error;
    std::vector<ReadSetting> settings;
    // The damaged case applies only when the main file itself was read and exists. A failure while
    // reading ".old" as the source just returns false below.
    if (!ReadSettingsFile(source, settings, error) && source == path && plat::FileExists(path)) {
        // A damaged file: the copy the last good save put aside is read instead, and kept.
        m_bDamagedFile = true;
        m_strLoadProblem = "The settings file '" + path + "' is damaged (" + error + ")";
        std::string oldError;
        // Clearing here keeps anything gathered from the failed read out of the copy's settings.
        settings.clear();
        if (plat::FileExists(path + ".old") && ReadSettingsFile(path + ".old", settings, oldError)) {
            m_strLoadProblem += "; read the copy '" + path + ".old' instead";
            error.clear();
        } else {
            // error stays set, so Load answers false. m_bDamagedFile stays true, though, so the
            // next save replaces the damaged file without moving it over ".old".
            m_strLoadProblem += "; starting from the defaults";
        }
    }
    if (!error.empty()) {
        LogDetail("ApplicationSettings file couldn't be opened with the following error; %s\n", error.c_str());
        return false;
    }
    // Loading merges into the table: settings not in the file are kept. When the file repeats a
    // name, its later occurrence wins because Put replaces the entry.
    for (ReadSetting& setting : settings) {
        Entry& entry = Put(setting.name, setting.kind);
        entry.text = std::move(setting.text);
        entry.number = setting.number;
    }
    // Put marked every merged setting as modified. Clearing the flag keeps the destructor from
    // saving just because of a load.
    m_bModified = false;
    return true;
}

bool CSettingsStore::Save()
{
    std::lock_guard<std::mutex> guard(m_lock);
    // WriteFile and KeepDatedCopy run under this lock and do not take it themselves. When the path
    // is empty or writing fails, the store stays modified.
    if (m_strPath.empty() || !WriteFile())
        return false;
    m_bModified = false;
    // The dated copy is made only after the new file is in place. Its own failures are not
    // reported.
    KeepDatedCopy();
    return true;
}

bool CSettingsStore::WriteFile()
{
    KRXML::CElementPtr root(new KRXML::CElement());
    KRXML::CElement* settings = root->AddChild(kRootName);
    for (const Chain& chain : m_buckets) {
        for (const Entry& entry : chain) {
            KRXML::CElement* element = settings->AddChild("setting");
            element->SetAttribute("name", entry.name);
            Setting described = Describe(entry);
            // With neither type nor value, ReadGroup skips this element, so a value that cannot be
            // scrambled is lost at the next load.
            if (entry.kind == kindScrambled && !Scramble(entry.text, described.value))
                continue;  // left with its name only, so the next load skips it
            element->SetAttribute("type", described.type);
            element->SetAttribute("value", described.value);
        }
    }

    // The read-only mark is cleared so the file can be moved aside and replaced below.
    if (plat::FileExists(m_strPath) && plat::IsReadOnly(m_strPath))
        plat::SetReadOnly(m_strPath, false);
    const std::string temp = m_strPath + ".temp";
    // Writing to ".temp" first leaves the current file untouched when the write fails.
    if (!KRXML::SaveFile(root.get(), temp, xmlIndented))
        return false;
    // Order matters. If the second move fails, only ".old" remains, and Load reads that. A damaged
    // file is not moved, so the good ".old" survives and the damaged file is overwritten by the
    // next move.
    if (!m_bDamagedFile && plat::FileExists(m_strPath) && !plat::MoveFileReplacing(m_strPath, m_strPath + ".old"))
        return false;
    if (!plat::MoveFileReplacing(temp, m_strPath))
        return false;
    // The file at the path is now good, so later saves put it aside as ".old" again.
    m_bDamagedFile = false;
    return true;
}

// One copy per day named "YYYY-MM-DD <file name>" (the first save of the day makes it); copies
// older than the days to keep are deleted.
void CSettingsStore::KeepDatedCopy()
{
    std::string folder;
    if (m_pFolders) {
        try {
            m_pFolders->FindFolder("user-settings-backup", folder);
        } catch (CBaseException* e) {
            LogWarning("CSettingsStore::Save couldn't use the backup folder because %s", e->GetText());
            e->Delete();
        }
    }
    // Without a usable backup folder, the copies go beside the settings file.
    if (folder.empty())
        folder = FolderOf(m_strPath);

    const std::string name = NameOf(m_strPath);
    std::tm local{};
    plat::UtcToLocal(plat::NowUnix(), local);
    char date[32];
    // Year, zero-padded month and day, then a space. The "* name" search below relies on that
    // space.
    std::snprintf(date, sizeof date, "%04d-%02d-%02d ", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    const std::string copy = folder + date + name;
    // Only the first save of the day copies the file. Later saves that day leave the existing copy
    // as it is.
    if (!plat::FileExists(copy))
        plat::CopyFileReplacing(m_strPath, copy);

    const uint64_t now = plat::NowFileTime();
    // Example: the default of 14 days gives a limit of 20160 minutes.
    const uint64_t limitMinutes = uint64_t(m_nDaysToKeep) * 1440;
    for (const plat::FileInfo& info : plat::FindFiles(folder + "* " + name)) {
        // Skipping files written later than now keeps the unsigned subtraction below from
        // wrapping.
        if (info.isDirectory || info.lastWrite > now)
            continue;
        // File times count 100-nanosecond ticks: dividing by 10000000 gives seconds, and then by
        // 60 gives minutes.
        const uint64_t ageMinutes = (now - info.lastWrite) / 10000000 / 60;
        if (ageMinutes > limitMinutes)
            plat::DeleteFile(folder + info.name);
    }
}

CSettingsStore::Setting CSettingsStore::Describe(const Entry& entry)
{
    Setting setting{entry.name, TypeWord(entry.kind), entry.text};
    if (entry.kind == kindUInt)
        setting.value = std::to_string(entry.number);
    else if (entry.kind == kindBool)
        setting.value = entry.number ? "1" : "0";
    return setting;
}

std::vector<CSettingsStore::Setting> CSettingsStore::List() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<Setting> settings;
    // Buckets in index order, each chain from its newest entry. WriteFile uses the same order.
    for (const Chain& chain : m_buckets)
        for (const Entry& entry : chain)
            settings.push_back(Describe(entry));
    return settings;
}

std::optional<CSettingsStore::Setting> CSettingsStore::Find(const std::string& name) const
{
    std::lock_guard<std::mutex> guard(m_lock);
    const Entry* entry = Lookup(name);
    if (!entry)
        return std::nullopt;
    return Describe(*entry);
}

bool CSettingsStore::Scramble(const std::string& text, std::string& out)
{
    // Four bytes of the text's CRC, lowest byte first, go in front of the text so Unscramble can
    // check the result.
    std::string plain(4, '\0');
    const uint32_t crc = CalculateCRC(text.data(), text.size());
    for (int i = 0; i < 4; ++i)
        plain[i] = char(crc >> (8 * i));
    plain += text;

    // compressBound gives zlib's worst-case output size. Two more bytes hold the format version.
    uLongf packedSize = compressBound(plain.size());
    std::vector<uint8_t> packed(2 + packedSize);
    packed[0] = 0x01;
    packed[1] = 0x00;
    // Streams shorter than 8 bytes are refused, because the cipher below works on a whole 8-byte
    // block starting after the version bytes.
    if (compress(packed.data() + 2, &packedSize, reinterpret_cast<const Bytef*>(plain.data()), plain.size()) != Z_OK ||
        packedSize < 8)
        return false;
    packed.resize(2 + packedSize);
    TeaEncipherBlock(packed.data() + 2, kSettingsValueKey);

    // Lowercase hex, two digits per byte, high half first, so the hex is twice as long as the
    // bytes.
    static const char digits[] = "0123456789abcdef";
    out = kScrambleStart;
    for (uint8_t byte : packed) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    out += kScrambleEnd;
    return true;
}

bool CSettingsStore::Unscramble(const std::string& text, std::string& out)
{
    if (text.size() <= 8)
        return false;
    size_t begin = 0, end = text.size();
    const size_t start = text.find(kScrambleStart);
    const size_t stop = text.find(kScrambleEnd);
    // When both markers are present, only the text between them is decoded. Otherwise the whole
    // text is decoded as hex. An end marker placed before the start marker fails.
    if (start != std::string::npos && stop != std::string::npos) {
        begin = start + std::strlen(kScrambleStart);
        end = stop;
        if (end < begin)
            return false;
    }
    if ((end - begin) % 2 != 0)
        return false;
    std::vector<uint8_t> bytes;
    bytes.reserve((end - begin) / 2);
    for (size_t i = begin; i < end; i += 2) {
        int high = HexDigitValue(text[i]), low = HexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(uint8_t(high << 4 | low));
    }
    // Two bytes of format version, then the enciphered zlib stream.
    if (bytes.size() < 2 + 8)
        return false;
    // The two version bytes are skipped without checking their value.
    uint8_t* packed = bytes.data() + 2;
    const size_t packedSize = bytes.size() - 2;
    TeaDecipherBlock(packed, kSettingsValueKey);

    // The first guess is ten times the packed size, capped at 16 MiB. Example: 40 packed bytes
    // start with a 400-byte buffer, then 800, 1600, and so on.
    std::vector<uint8_t> plain(std::min(packedSize * 10, kMaxUnscrambledSize));
    for (;;) {
        uLongf plainSize = plain.size();
        int result = uncompress(plain.data(), &plainSize, packed, packedSize);
        if (result == Z_OK) {
            plain.resize(plainSize);
            break;
        }
        // Only a buffer that is too small leads to a retry. Once the buffer reaches the cap, or
        // any other zlib error occurs, the value is refused.
        if (result != Z_BUF_ERROR || plain.size() >= kMaxUnscrambledSize)
            return false;
        plain.resize(std::min(plain.size() * 2, kMaxUnscrambledSize));
    }
    if (plain.size() < 4)
        return false;
    const uint32_t stored =
        uint32_t(plain[0]) | uint32_t(plain[1]) << 8 | uint32_t(plain[2]) << 16 | uint32_t(plain[3]) << 24;
    // The CRC covers the text only, exactly as in Scramble.
    if (stored != CalculateCRC(plain.data() + 4, plain.size() - 4))
        return false;
    out.assign(reinterpret_cast<const char*>(plain.data()) + 4, plain.size() - 4);
    return true;
}
