#include "app/Settings.h"

#include "platform/Platform.h"
#include "text/Names.h"
#include "text/messages.h"

#include <cerrno>
#include <cstdio>

namespace app {

namespace {

std::string_view trimBlanks(std::string_view s) {
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// One pair of enclosing quotes, double or single, is dropped, as the Windows reader does.
std::string_view unquoted(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

// A file saved as "Unicode" by a Windows editor is UTF-16 with its mark, and the Windows reader
// reads it: it becomes UTF-8 here. An odd byte or a broken surrogate pair is a NUL, which the
// parser refuses.
std::string fromUtf16(std::string_view bytes, bool littleEndian) {
    std::string out;
    out.reserve(bytes.size() / 2);
    auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]),
                   b = static_cast<unsigned char>(bytes[i + 1]);
        return littleEndian ? (b << 8 | a) : (a << 8 | b);
    };
    for (std::size_t i = 0; i < bytes.size(); i += 2) {
        if (i + 1 >= bytes.size()) {
            out += '\0';
            break;
        }
        char32_t c = unit(i);
        if (c >= 0xD800 && c < 0xDC00 && i + 3 < bytes.size() && unit(i + 2) >= 0xDC00 &&
            unit(i + 2) < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
            i += 2;
        } else if (c >= 0xD800 && c < 0xE000) {
            c = 0;
        }
        text::appendUtf8(out, c);
    }
    return out;
}

}  // namespace

IniFile IniFile::load(const std::filesystem::path& path) {
    const std::string where = platform::utf8FromPath(path);
    errno = 0;
    platform::FileKind kind = platform::FileKind::Regular;
    std::FILE* file = platform::openForReading(path, kind);
    if (!file && kind != platform::FileKind::Regular)
        throw SettingsError(
            msg::fill(msg::kSettingsUnreadable, {where, platform::notAFileText(kind)}));
    if (!file && errno == ENOENT) throw SettingsError(msg::fill(msg::kSettingsMissing, {where}));
    if (!file)
        throw SettingsError(
            msg::fill(msg::kSettingsUnreadable, {where, platform::errorText(errno ? errno : EIO)}));
    std::string text;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    const int err = std::ferror(file) ? (errno ? errno : EIO) : 0;
    std::fclose(file);
    if (err != 0)
        throw SettingsError(msg::fill(msg::kSettingsUnreadable, {where, platform::errorText(err)}));
    return parse(text, where);
}

IniFile IniFile::parse(std::string_view text, const std::string& where) {
    std::string decoded;
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
        decoded = fromUtf16(text.substr(2), text[0] == '\xFF');
        text = decoded;
    } else if (text.starts_with("\xEF\xBB\xBF")) {
        text.remove_prefix(3);
    } else if (!text::validUtf8(text)) {
        // Saved in the ANSI code page, as Notepad saved before Windows 10, and as the Windows
        // reader reads it.
        decoded = platform::fromAnsiCodePage(text);
        text = decoded;
    }
    // DOS-era editors end a file with Ctrl-Z; as in a table file, nothing after it is read.
    if (const std::size_t end = text.find('\x1A'); end != std::string_view::npos)
        text = text.substr(0, end);
    IniFile ini;
    std::string section;
    std::size_t lineNo = 0;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        ++lineNo;
        // What no editor writes into a text file: the file is not one, and nothing of it is used.
        for (char c : raw) {
            const auto b = static_cast<unsigned char>(c);
            if (b < 32 && c != '\t' && c != '\r')
                throw SettingsError(msg::fill(msg::kSettingsNotText,
                                              {where, std::to_string(lineNo), std::to_string(b)}));
        }
        std::string_view line = trimBlanks(raw);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            if (std::size_t close = line.find(']'); close != std::string_view::npos) {
                section = trimBlanks(line.substr(1, close - 1));
                continue;
            }
        }
        // Lines without '=' and keys before the first section are skipped, as the Windows reader
        // skips them.
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos || section.empty()) continue;
        ini.entries_.push_back({section, std::string(trimBlanks(line.substr(0, eq))),
                                std::string(unquoted(trimBlanks(line.substr(eq + 1))))});
    }
    return ini;
}

bool IniFile::has(std::string_view section, std::string_view key) const {
    for (const Entry& e : entries_)
        if (text::equalsNoCase(e.section, section) && text::equalsNoCase(e.key, key)) return true;
    return false;
}

std::string IniFile::value(std::string_view section, std::string_view key) const {
    for (const Entry& e : entries_)
        if (text::equalsNoCase(e.section, section) && text::equalsNoCase(e.key, key))
            return e.value;
    return {};
}

std::string zevFolder() {
    std::string folder = platform::environment("ZEV_DIR");
    if (folder.empty()) folder = platform::defaultZevFolder();
    if (!platform::isSeparator(folder.back())) folder += platform::separator();
    return folder;
}

std::string zevFolderForNotice() {
    std::string f = zevFolder();
    if (f.size() > 1) f.pop_back();
    return f;
}

std::filesystem::path settingsPath() {
    return platform::pathFromUtf8(zevFolder() + "ZEV.INI");
}

bool regionName(std::string_view name) {
    // "pt", "pt_BR", "pt-BR", "zh_Hant_TW": letters in parts of two to four.
    std::size_t part = 0;
    for (char c : name) {
        if (c == '_' || c == '-') {
            if (part < 2) return false;
            part = 0;
        } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            if (++part > 4) return false;
        } else {
            return false;
        }
    }
    return part >= 2;
}

bool isLocalRelative(std::string_view location) {
    if (location.empty()) return true;
    if (location.front() == '/' || location.front() == '\\')
        return false;  // absolute, or \\server\share
    // With a colon it is "host:path", "host/port:path", "inet://…" (the server's business), or
    // on Windows a drive ("C:\dados\").
    return location.find(':') == std::string_view::npos;
}

bool namesServer(std::string_view location) {
    const std::size_t colon = location.find(':');
    return location.find("://") != std::string_view::npos ||
           (colon != std::string_view::npos && colon > 1);
}

std::string resolveLocation(std::string_view v, std::string_view folder) {
    if (v == "REDE" || v == "LOCAL") return std::string(folder) + "zev.gdb";
    std::string rest = v.size() > 2 ? std::string(v.substr(2)) : std::string();
    std::string location = rest + "Zev.gdb";
    // A relative path would be taken from wherever the program was started: it is the ZEV
    // folder's instead.
    if (isLocalRelative(location)) location = std::string(folder) + location;
    return location;
}

bool foldersOwnDatabase(std::string_view written) {
    return written == "LOCAL" || written == "REDE";
}

bool specialValueMiscased(std::string_view written) {
    if (foldersOwnDatabase(written)) return false;
    const std::string upper = text::upperCase(written);
    return upper == "LOCAL" || upper == "REDE";
}

ConnectionSettings readConnectionSettings(const std::filesystem::path& path,
                                          std::string_view folder) {
    const std::string where = platform::utf8FromPath(path);
    const IniFile ini = IniFile::load(path);
    ConnectionSettings s;
    s.password = ini.value("conexao", "Password");
    if (!s.password.empty() && platform::readableByOthers(path))
        throw SettingsError(msg::fill(msg::kSettingsOpenPassword,
                                      {where, std::string(platform::protectCommand())}));
    if (s.password.empty()) s.password = platform::environment("ISC_PASSWORD");
    s.user = ini.value("conexao", "User_Name");
    if (s.user.empty()) s.user = "sysdba";
    // Without a location there is no database to open; never one of the current folder.
    if (!ini.has("conexao", "Database"))
        throw SettingsError(msg::fill(msg::kSettingsNoDatabase, {where}));
    const std::string location = ini.value("conexao", "Database");
    if (location.empty()) throw SettingsError(msg::fill(msg::kSettingsEmptyDatabase, {where}));
    s.database = resolveLocation(location, folder);
    s.written = location;
    // Compressao=1: the traffic with a server compressed, which pays on slow links.
    if (const std::string z = ini.value("conexao", "Compressao"); z == "1")
        s.compression = true;
    else if (!z.empty() && z != "0")
        throw SettingsError(msg::fill(msg::kSettingsBadCompression, {where, z}));
    s.region = ini.value(kRegionSection, kRegionKey);
    if (!s.region.empty() && !regionName(s.region))
        throw SettingsError(msg::fill(msg::kSettingsBadRegion, {where, s.region}));
    if (const std::string w = ini.value("conexao", "EsperaBloqueio"); !w.empty()) {
        constexpr unsigned kDay = 86400;
        unsigned long seconds = 0;
        bool digits = w.size() <= 5;
        for (char c : w) digits = digits && c >= '0' && c <= '9';
        if (digits) seconds = std::stoul(w);
        if (!digits || seconds > kDay)
            throw SettingsError(msg::fill(msg::kSettingsBadWait, {where, w}));
        s.lockWaitSeconds = static_cast<unsigned>(seconds);
    }
    return s;
}

}  // namespace app
