#include "cli/Cli.h"

#include "app/Uconect.h"
#include "db/Error.h"
#include "db/messages.h"

#include <ostream>

namespace cli {

namespace {

int tables(app::Tconect& c, std::ostream& out) {
    for (const std::string& name : c.SQLConnection1.tableNames()) out << name << '\n';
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
        app::conect = nullptr;
        return rc;
    } catch (const std::exception& e) {
        app::conect = nullptr;
        err << e.what() << '\n';
        return 1;
    }
}

}  // namespace cli
