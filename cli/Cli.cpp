#include "cli/Cli.h"

#include "app/HostFormats.h"
#include "app/Settings.h"
#include "app/Uconect.h"
#include "db/Error.h"
#include "db/messages.h"
#include "transfer/Errors.h"
#include "transfer/Export.h"
#include "transfer/Import.h"

#include <chrono>
#include <cstdio>
#include <ostream>

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace cli {

namespace {

int tables(app::Tconect& c, std::ostream& out) {
    for (const std::string& name : c.SQLConnection1.tableNames()) out << name << '\n';
    return 0;
}

// A progress line on stderr when it is a terminal: rows and rows per second, cleared at the end.
class ProgressLine {
public:
    explicit ProgressLine(std::ostream& err) : err_(err), shown_(::isatty(::fileno(stderr)) != 0) {}
    ~ProgressLine() { clear(); }

    transfer::Progress callback() {
        if (!shown_) return {};
        return [this](transfer::Stage, std::uint64_t rows) {
            auto now = std::chrono::steady_clock::now();
            if (now - last_ < std::chrono::milliseconds(200)) return true;
            last_ = now;
            double seconds = std::chrono::duration<double>(now - start_).count();
            char text[96];
            std::snprintf(text, sizeof text, "\r%llu registros, %.0f registros/s   ",
                          static_cast<unsigned long long>(rows), seconds > 0 ? rows / seconds : 0.0);
            err_ << text << std::flush;
            dirty_ = true;
            return true;
        };
    }
    void clear() {
        if (dirty_) err_ << "\r" << std::string(60, ' ') << "\r" << std::flush;
        dirty_ = false;
    }

private:
    std::ostream& err_;
    bool shown_;
    bool dirty_ = false;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point last_ = start_;
};

int exportCommand(app::Tconect& c, const std::string& table, std::ostream& out, std::ostream& err) {
    ProgressLine progress(err);
    transfer::ExportResult r =
        transfer::exportTable(c.SQLConnection1, table, app::zevFolder(), app::hostFormats(), nullptr, progress.callback());
    progress.clear();
    out << r.notice << '\n';
    return 0;
}

int importCommand(app::Tconect& c, const std::string& file, transfer::ImportMode mode, std::ostream& out,
                  std::ostream& err) {
    ProgressLine progress(err);
    transfer::ImportResult r =
        transfer::percorreArquivoTexto(c.SQLConnection1, file, app::hostFormats(), progress.callback(), mode);
    progress.clear();
    out << r.notice << '\n';
    return 0;
}

}  // namespace

std::string usage() {
    return "Uso: tarvolo [COMANDO]\n"
           "Sem comando, abre as janelas.\n"
           "\n"
           "Comandos:\n"
           "  tables          lista as tabelas do banco, uma por linha\n"
           "  export TABELA   grava a tabela no arquivo TABELA.TXT da pasta ZEV\n"
           "  import ARQUIVO  substitui os registros da tabela que o nome do arquivo indica\n"
           "                  pelos registros do arquivo (tudo ou nada)\n"
           "  check ARQUIVO   faz a importação e a desfaz, informando quantos registros\n"
           "                  seriam carregados ou o primeiro erro\n"
           "  --help          mostra esta ajuda\n"
           "\n"
           "Códigos de saída: 0 feito, 1 falhou, 2 uso incorreto.\n"
           "A pasta ZEV é $ZEV_DIR, ou ~/ZEV/; a configuração fica em ZEV.INI nessa pasta.\n";
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    if (args.empty()) {
        err << usage();
        return 2;
    }
    const std::string& command = args[0];
    if (command == "--help" || command == "-h" || command == "help") {
        out << usage();
        return 0;
    }
    const bool known = command == "tables" || command == "export" || command == "import" || command == "check";
    const std::size_t wanted = command == "tables" ? 1 : 2;
    if (!known || args.size() != wanted) {
        err << (known ? "Número de argumentos incorreto para " + command : "Comando desconhecido: " + command)
            << "\n\n"
            << usage();
        return 2;
    }

    app::Tconect connection;
    if (!connection.connected()) {
        err << msg::kCannotConnect << '\n' << msg::fill(msg::kReason, {connection.failure()}) << '\n';
        return 1;
    }
    app::conect = &connection;
    try {
        int rc = 1;
        if (command == "tables") rc = tables(connection, out);
        else if (command == "export") rc = exportCommand(connection, args[1], out, err);
        else if (command == "import") rc = importCommand(connection, args[1], transfer::ImportMode::Load, out, err);
        else rc = importCommand(connection, args[1], transfer::ImportMode::Check, out, err);
        app::conect = nullptr;
        return rc;
    } catch (const std::exception& e) {
        app::conect = nullptr;
        err << e.what() << '\n';
        return 1;
    }
}

}  // namespace cli
