#pragma once
// The installation's settings file ZEV.INI and the ZEV folder.
// The file is read as the Windows profile-string reader reads it: section and key names
// without regard to case, the first match wins, the value taken raw (backslashes kept) with
// surrounding blanks and one pair of enclosing quotes (double or single) removed; ';' and '#'
// lines are comments, lines without '=' and keys before the first section are skipped, a
// leading byte-order mark is ignored and a UTF-16 file (with its mark) is read as text; a
// Ctrl-Z ends the file, as it ends a table file.

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// Thrown for a settings file that is missing, cannot be read, or is no text (a NUL or another
// control byte than TAB, CR, LF). The message says what and where.
class SettingsError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class IniFile {
  public:
    // A missing, unreadable or binary file throws SettingsError.
    static IniFile load(const std::filesystem::path& path);
    static IniFile parse(std::string_view text, const std::string& where);

    // The value, or empty when the file, section or key is absent.
    std::string value(std::string_view section, std::string_view key) const;
    bool has(std::string_view section, std::string_view key) const;

  private:
    struct Entry {
        std::string section, key, value;
    };
    std::vector<Entry> entries_;
};

// $ZEV_DIR when set, else C:\ZEV\ on Windows and $HOME/ZEV/ elsewhere; always ends with a
// separator.
std::string zevFolder();
// The folder without its final separator, as the success notice shows it.
std::string zevFolderForNotice();
std::filesystem::path settingsPath();  // zevFolder() + "ZEV.INI"

// The database location for the settings value V: "REDE" and "LOCAL" (exactly) give
// folder + "zev.gdb"; any other value loses its first two characters and gets "Zev.gdb", and
// a local relative path is then taken relative to `folder` (never the current directory).
std::string resolveLocation(std::string_view v, std::string_view folder);

// True for a location the embedded engine would open relative to the current directory: no
// server part ("host:"), not absolute.
bool isLocalRelative(std::string_view location);

// True when a resolved location names a server ("host:path", "inet://…"), as the connection
// reads it: a colon after the first character, past a drive letter. Else the embedded engine
// opens the file in this process.
bool namesServer(std::string_view location);

// True for the ZEV folder's own database (Database=LOCAL or REDE): the one a first run makes.
bool foldersOwnDatabase(std::string_view written);
// True for a value that is REDE or LOCAL but for its letters' case ("rede", "Local"): read as a
// location, not as the special value.
bool specialValueMiscased(std::string_view written);

// What [conexao] of a settings file says of the connection.
struct ConnectionSettings {
    std::string database;      // the location, resolved as resolveLocation() does
    std::string written;       // Database as the file writes it
    std::string user;          // User_Name, else "sysdba"
    std::string password;      // Password, else $ISC_PASSWORD, else empty
    bool compression = false;  // Compressao=1
    // EsperaBloqueio: seconds an import waits for other users to release its tables.
    unsigned lockWaitSeconds = 60;
    // [formatos] Regiao: the installation's region ("pt_BR"), whose formats every run reads and
    // writes the table files with, whatever the environment says; empty: the host's.
    std::string region;
};

// The section and key of the installation's region.
inline constexpr std::string_view kRegionSection = "formatos";
inline constexpr std::string_view kRegionKey = "Regiao";
// True for what can name a region: "pt_BR", "pt-BR", "de" (whether it is one, HostFormats.h).
bool regionName(std::string_view name);

// Reads the settings file at `path` of the ZEV folder `folder`. Throws SettingsError, naming the
// file, when it is missing, unreadable or no text, has no Database (or an empty one), has a
// Compressao other than 0 or 1, an EsperaBloqueio that is no whole number of seconds up to a
// day, a Regiao that cannot name a region, or holds a password while others may read it
// (platform::readableByOthers); the password itself is never in a message.
ConnectionSettings readConnectionSettings(const std::filesystem::path& path,
                                          std::string_view folder);

}  // namespace app
