// Modules from /proc/self/maps and functions from ELF symbol tables, without allocating.
//
// The maps are read once per call into a table of mapped files. Each file that holds frames
// is then opened and its symbol table (.symtab, else .dynsym) read through in blocks, once for
// all of its frames: the frames are sorted by address, so each function symbol finds the
// frames inside it by a binary search.
#include "platform/CrashSymbols.h"

#include "platform/SignalSafe.h"

#include <cerrno>
#include <elf.h>
#include <fcntl.h>
#include <unistd.h>

namespace plat {

namespace {

constexpr size_t kMaxMappings = 4096;
constexpr size_t kMaxModules = 1024;
constexpr size_t kMaxFrames = kMaxCrashThreads * kMaxCrashFrames;

struct Mapping {
    uintptr_t start = 0, end = 0;
    size_t module = 0;
};

struct Module {
    const char* path = nullptr;
    uintptr_t base = 0;  // where offset 0 of the file is mapped
    bool haveBase = false;
};

struct FrameWork {
    CrashFrame* frame = nullptr;
    uintptr_t lookup = 0;  // the address looked up: a return address less one
    size_t module = kMaxModules;
    uintptr_t symbolValue = 0;  // best symbol so far (0: none)
    uint32_t symbolName = 0;
};

// The work space of one call.
Mapping g_mappings[kMaxMappings];
size_t g_mappingCount = 0;
Module g_modules[kMaxModules];
size_t g_moduleCount = 0;
char g_paths[128 * 1024];
size_t g_pathsUsed = 0;
char g_readBuffer[64 * 1024];
char g_line[4608];
FrameWork g_frames[kMaxFrames];
size_t g_frameCount = 0;
size_t g_order[kMaxFrames];  // indexes of one module's frames, by lookup address
CrashFrame* g_pointers[kMaxFrames];

bool ReadAt(int fd, void* buffer, size_t size, uint64_t offset)
{
    char* p = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t n = pread(fd, p, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

bool ParseHex(const char*& p, uintptr_t& value)
{
    value = 0;
    const char* start = p;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            value = value * 16 + static_cast<uintptr_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            value = value * 16 + static_cast<uintptr_t>(c - 'a' + 10);
        else
            break;
    }
    return p != start;
}

void SkipField(const char*& p)
{
    while (*p == ' ')
        ++p;
    while (*p && *p != ' ')
        ++p;
    while (*p == ' ')
        ++p;
}

bool SameText(const char* a, const char* b)
{
    while (*a && *a == *b)
        ++a, ++b;
    return *a == *b;
}

size_t ModuleFor(const char* path)
{
    // A file's mappings come one after another, so the last module is the likely one.
    for (size_t i = g_moduleCount; i-- > 0;)
        if (SameText(g_modules[i].path, path))
            return i;
    const size_t length = SafeLength(path);
    if (g_moduleCount == kMaxModules || g_pathsUsed + length + 1 > sizeof g_paths)
        return kMaxModules;
    char* copy = g_paths + g_pathsUsed;
    for (size_t i = 0; i <= length; ++i)
        copy[i] = path[i];
    g_pathsUsed += length + 1;
    g_modules[g_moduleCount] = Module{copy, 0, false};
    return g_moduleCount++;
}

// One line of /proc/self/maps: "start-end perms offset dev inode path".
void AddMapping(const char* line)
{
    const char* p = line;
    uintptr_t start = 0, end = 0, offset = 0;
    if (!ParseHex(p, start) || *p++ != '-' || !ParseHex(p, end))
        return;
    while (*p == ' ')
        ++p;
    const bool executable = p[0] && p[1] && p[2] == 'x';
    SkipField(p);
    if (!ParseHex(p, offset))
        return;
    SkipField(p);  // device
    SkipField(p);  // inode
    if (*p != '/' && !SameText(p, "[vdso]"))
        return;
    const size_t module = ModuleFor(p);
    if (module == kMaxModules)
        return;
    Module& m = g_modules[module];
    if (!m.haveBase || start - offset < m.base) {
        m.base = start - offset;
        m.haveBase = true;
    }
    if (executable && g_mappingCount < kMaxMappings)
        g_mappings[g_mappingCount++] = Mapping{start, end, module};
}

void ReadMappings()
{
    g_mappingCount = g_moduleCount = g_pathsUsed = 0;
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    size_t lineLength = 0;
    bool overlong = false;
    for (;;) {
        const ssize_t n = read(fd, g_readBuffer, sizeof g_readBuffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t i = 0; i < n; ++i) {
            const char c = g_readBuffer[i];
            if (c == '\n') {
                g_line[lineLength] = '\0';
                if (!overlong)
                    AddMapping(g_line);
                lineLength = 0;
                overlong = false;
            } else if (lineLength + 1 < sizeof g_line) {
                g_line[lineLength++] = c;
            } else {
                overlong = true;
            }
        }
    }
    close(fd);
}

size_t MappingModule(uintptr_t address)
{
    for (size_t i = 0; i < g_mappingCount; ++i)
        if (address >= g_mappings[i].start && address < g_mappings[i].end)
            return g_mappings[i].module;
    return kMaxModules;
}

// Sorts the module's frames by lookup address into g_order; answers how many there are.
size_t OrderFrames(size_t module)
{
    size_t count = 0;
    for (size_t i = 0; i < g_frameCount; ++i) {
        if (g_frames[i].module != module)
            continue;
        size_t at = count++;
        while (at > 0 && g_frames[g_order[at - 1]].lookup > g_frames[i].lookup) {
            g_order[at] = g_order[at - 1];
            --at;
        }
        g_order[at] = i;
    }
    return count;
}

// Gives each frame in [value, value + size) the symbol, unless it has a closer one already.
void OfferSymbol(size_t count, uintptr_t value, uint64_t size, uint32_t name)
{
    size_t low = 0, high = count;
    while (low < high) {
        const size_t middle = (low + high) / 2;
        if (g_frames[g_order[middle]].lookup < value)
            low = middle + 1;
        else
            high = middle;
    }
    for (size_t i = low; i < count && g_frames[g_order[i]].lookup - value < size; ++i) {
        FrameWork& frame = g_frames[g_order[i]];
        if (!frame.symbolName || value > frame.symbolValue) {
            frame.symbolValue = value;
            frame.symbolName = name;
        }
    }
}

// Reads the module's ELF symbols and names its frames (count of them, in g_order). The
// frames' lookup addresses are turned into the file's own addresses first.
void NameFunctions(const Module& module, size_t count)
{
    const int fd = open(module.path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    Elf64_Ehdr header{};
    if (!ReadAt(fd, &header, sizeof header, 0) || header.e_ident[EI_MAG0] != ELFMAG0 ||
        header.e_ident[EI_MAG1] != ELFMAG1 || header.e_ident[EI_MAG2] != ELFMAG2 ||
        header.e_ident[EI_MAG3] != ELFMAG3 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
        header.e_shentsize != sizeof(Elf64_Shdr) || header.e_phentsize != sizeof(Elf64_Phdr)) {
        close(fd);
        return;
    }
    // Offset 0 of the file is loaded where the first loadable segment's page says.
    uintptr_t firstLoad = 0;
    for (uint16_t i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment{};
        if (!ReadAt(fd, &segment, sizeof segment, header.e_phoff + uint64_t(i) * sizeof segment))
            break;
        if (segment.p_type == PT_LOAD) {
            firstLoad = static_cast<uintptr_t>(segment.p_vaddr - segment.p_offset);
            break;
        }
    }
    for (size_t i = 0; i < count; ++i)
        g_frames[g_order[i]].lookup = g_frames[g_order[i]].lookup - module.base + firstLoad;

    // The symbol table: .symtab where the file still has it, else the dynamic one.
    Elf64_Shdr symbols{}, names{};
    bool found = false;
    static constexpr uint32_t kTableTypes[] = {SHT_SYMTAB, SHT_DYNSYM};
    for (uint32_t type : kTableTypes) {
        for (uint16_t i = 0; i < header.e_shnum && !found; ++i) {
            Elf64_Shdr section{};
            if (!ReadAt(fd, &section, sizeof section, header.e_shoff + uint64_t(i) * sizeof section))
                break;
            if (section.sh_type == type && section.sh_entsize == sizeof(Elf64_Sym) &&
                section.sh_link < header.e_shnum &&
                ReadAt(fd, &names, sizeof names, header.e_shoff + uint64_t(section.sh_link) * sizeof names)) {
                symbols = section;
                found = true;
            }
        }
        if (found)
            break;
    }
    if (!found) {
        close(fd);
        return;
    }
    const uint64_t total = symbols.sh_size / sizeof(Elf64_Sym);
    constexpr uint64_t kPerBlock = sizeof g_readBuffer / sizeof(Elf64_Sym);
    for (uint64_t first = 0; first < total; first += kPerBlock) {
        const uint64_t inBlock = total - first < kPerBlock ? total - first : kPerBlock;
        if (!ReadAt(fd, g_readBuffer, inBlock * sizeof(Elf64_Sym), symbols.sh_offset + first * sizeof(Elf64_Sym)))
            break;
        for (uint64_t i = 0; i < inBlock; ++i) {
            Elf64_Sym symbol;
            __builtin_memcpy(&symbol, g_readBuffer + i * sizeof(Elf64_Sym), sizeof symbol);
            const unsigned type = ELF64_ST_TYPE(symbol.st_info);
            if ((type == STT_FUNC || type == STT_GNU_IFUNC) && symbol.st_shndx != SHN_UNDEF && symbol.st_size &&
                symbol.st_name)
                OfferSymbol(count, static_cast<uintptr_t>(symbol.st_value), symbol.st_size, symbol.st_name);
        }
    }
    for (size_t i = 0; i < count; ++i) {
        FrameWork& work = g_frames[g_order[i]];
        if (!work.symbolName || work.symbolName >= names.sh_size)
            continue;
        char* text = work.frame->function;
        constexpr size_t kRoom = sizeof(CrashFrame::function) - 1;
        uint64_t length = names.sh_size - work.symbolName;
        if (length > kRoom)
            length = kRoom;
        if (!ReadAt(fd, text, static_cast<size_t>(length), names.sh_offset + work.symbolName)) {
            text[0] = '\0';
            continue;
        }
        text[length] = '\0';
        work.frame->functionOffset = work.lookup - work.symbolValue + (work.frame->isReturn ? 1 : 0);
    }
    close(fd);
}

void Describe(CrashFrame* const* frames, size_t count)
{
    ReadMappings();
    g_frameCount = 0;
    for (size_t i = 0; i < count && g_frameCount < kMaxFrames; ++i) {
        CrashFrame& frame = *frames[i];
        frame.module = nullptr;
        frame.moduleOffset = 0;
        frame.function[0] = '\0';
        frame.functionOffset = 0;
        const uintptr_t lookup = frame.isReturn && frame.address ? frame.address - 1 : frame.address;
        const size_t module = MappingModule(lookup);
        if (module == kMaxModules)
            continue;
        frame.module = g_modules[module].path;
        frame.moduleOffset = frame.address - g_modules[module].base;
        g_frames[g_frameCount++] = FrameWork{&frame, lookup, module, 0, 0};
    }
    for (size_t module = 0; module < g_moduleCount; ++module) {
        if (g_modules[module].path[0] != '/')
            continue;  // the vDSO has no file
        if (const size_t inModule = OrderFrames(module))
            NameFunctions(g_modules[module], inModule);
    }
}

}  // namespace

void DescribeCrashFrames(CrashStacks& stacks)
{
    size_t count = 0;
    for (size_t t = 0; t < stacks.threadCount; ++t)
        for (size_t f = 0; f < stacks.threads[t].frameCount && count < kMaxFrames; ++f)
            g_pointers[count++] = &stacks.threads[t].frames[f];
    Describe(g_pointers, count);
}

void DescribeCrashFrames(CrashFrame* frames, size_t count)
{
    if (count > kMaxFrames)
        count = kMaxFrames;
    for (size_t i = 0; i < count; ++i)
        g_pointers[i] = &frames[i];
    Describe(g_pointers, count);
}

}  // namespace plat
