#pragma once
// The connection module's parameter list, as the module's design keeps it: "name=value" lines
// in the order they were set. Names are matched without regard to case; setting an empty value
// removes the line. The attachment itself takes db::AttachOptions (attachOptions()).

#include "db/Connection.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

class ConnectionParams {
  public:
    void set(std::string_view name, std::string_view value);
    std::optional<std::string> get(std::string_view name) const;
    // The lines, "name=value" each, in order.
    std::vector<std::string> lines() const;
    // The lines for showing or logging: the password's value is masked.
    std::vector<std::string> safeLines() const;

  private:
    struct Line {
        std::string name;
        std::string value;
    };
    std::vector<Line> lines_;
};

// The attachment the list asks for: "Database", "User_Name", "Password", "WireCompression"
// ("True"); "SQLDialect" may only say 3. Throws db::Error for another dialect.
db::AttachOptions attachOptions(const ConnectionParams& params);

}  // namespace app
