/*
 * Supplies the wording the program shows as compile-time constants, together with the small
 * formatter that completes those with placeholders. A caller picks a pattern and hands it to
 * fill() with the arguments in placeholder order, so the numbering inside a pattern is a contract
 * with the code that fills it. Some messages are built in two steps: a value problem is filled
 * first and its result becomes an argument of the file message around it. The constants are views
 * of string literals, so they stay valid for the whole run and can be shared freely.
 */
#pragma once
// Every text the user sees, verbatim, for every layer above this one. Windows, command line and tests use these constants.
// Placeholders are %1, %2, … (see fill()).

#include <string>
#include <string_view>
#include <initializer_list>

namespace msg {

inline constexpr std::string_view kAppTitle = "Tarvolo";
inline constexpr std::string_view kCannotConnect = "Não foi possível conectar com o servidor.";
inline constexpr std::string_view kTableNotFound = "Tabela %1 não encontrada no banco de dados.";
inline constexpr std::string_view kEmptyTable = "Não ha registro na Tabela.";
inline constexpr std::string_view kExported = "%1.TXT Gerado com Sucesso em %2";
inline constexpr std::string_view kImported = "Gerado Com Sucesso!";

// Settings and connection.
inline constexpr std::string_view kSettingsUnreadable = "Não foi possível ler o arquivo de configuração %1: %2";
inline constexpr std::string_view kSettingsBadLine = "Arquivo de configuração %1, linha %2: linha inválida (esperado nome=valor, [seção] ou comentário).";
inline constexpr std::string_view kSettingsNoSection = "Arquivo de configuração %1, linha %2: valor fora de uma seção (esperado [conexao] antes).";
inline constexpr std::string_view kSettingsOpenPassword =
    "O arquivo de configuração %1 guarda a senha e pode ser lido por outros usuários; restrinja as permissões (chmod 600).";
inline constexpr std::string_view kSettingsBadCompression =
    "Arquivo de configuração %1: Compressao=%2 não é válido (use Compressao=1 para comprimir o tráfego com o servidor, ou 0).";
inline constexpr std::string_view kReason = "Motivo: %1";

// Export and import failures.
inline constexpr std::string_view kNoTableName = "Nenhuma tabela informada.";
inline constexpr std::string_view kBadFileName = "O nome %1 não pode ser usado como nome de arquivo.";
// The delimiter is spelled out in the text and does not come from an argument, so changing the
// file format means changing this sentence too.
inline constexpr std::string_view kCannotCarryDelimiter =
    "Tabela %1, registro %2, coluna %3: o valor contém o delimitador \"|@#&*\" e não pode ser gravado no arquivo texto.";
inline constexpr std::string_view kCannotCarryCtrlZ =
    "Tabela %1, registro %2, coluna %3: o valor contém o caractere Ctrl-Z e não pode ser gravado no arquivo texto.";
inline constexpr std::string_view kCannotCarryBinary =
    "Tabela %1, registro %2, coluna %3: o valor binário não pode ser gravado no arquivo texto sem alteração.";
inline constexpr std::string_view kUnsupportedColumn = "Tabela %1, coluna %2: tipo de coluna não suportado.";
// The pattern puts no full stop after %2, here and in kReadFailed, so the argument has to close
// the sentence itself.
inline constexpr std::string_view kWriteFailed = "Não foi possível gravar o arquivo %1: %2";
inline constexpr std::string_view kReadFailed = "Não foi possível ler o arquivo %1: %2";
inline constexpr std::string_view kNotATableFile =
    "O arquivo %1 não é um arquivo de tabela: faltam as três linhas de cabeçalho. Nada foi alterado.";
inline constexpr std::string_view kHeaderMismatch =
    "O cabeçalho do arquivo %1 não corresponde à tabela %2: colunas desconhecidas: %3. Nada foi alterado.";
inline constexpr std::string_view kHeaderDuplicate =
    "O cabeçalho do arquivo %1 repete a coluna %2. Nada foi alterado.";
// A new sentence follows %4 directly, so the argument must bring its own full stop, as the value
// problems below do.
inline constexpr std::string_view kBadValue = "Arquivo %1, linha %2, coluna %3: %4 Nada foi alterado.";
inline constexpr std::string_view kRowRefused = "Arquivo %1, linha %2: o banco de dados recusou o registro: %3 Nada foi alterado.";
// Naming the column moves the reason from %3 to %4, so the argument list of kRowRefused does not
// fit here.
inline constexpr std::string_view kRowRefusedColumn =
    "Arquivo %1, linha %2, coluna %3: o banco de dados recusou o registro: %4 Nada foi alterado.";
inline constexpr std::string_view kImportFailed = "A importação do arquivo %1 falhou: %2 Nada foi alterado.";
inline constexpr std::string_view kCancelledExport = "Operação cancelada. O arquivo anterior foi mantido.";
inline constexpr std::string_view kCancelledImport = "Operação cancelada. Os registros da tabela foram mantidos.";
// The count comes before the table name, the reverse of the messages that begin with the table.
inline constexpr std::string_view kChecked = "%1 registro(s) seriam carregados na tabela %2. Nada foi alterado.";

// Value problems (the %4 of kBadValue).
inline constexpr std::string_view kNotANumber = "\"%1\" não é um número válido.";
inline constexpr std::string_view kOutOfRange = "\"%1\" está fora do intervalo da coluna.";
inline constexpr std::string_view kTooManyDecimals = "\"%1\" tem mais casas decimais do que a coluna guarda.";
inline constexpr std::string_view kNotADate = "\"%1\" não é uma data válida.";
inline constexpr std::string_view kNotATime = "\"%1\" não é uma hora válida.";
inline constexpr std::string_view kNotATimestamp = "\"%1\" não é uma data e hora válida.";
inline constexpr std::string_view kNotABoolean = "\"%1\" não é um valor lógico (True/False).";
// Takes two lengths in bytes, unlike its neighbours, which quote the value itself: "12" and "10"
// give "o valor tem 12 bytes e a coluna guarda no máximo 10."
inline constexpr std::string_view kTooLong = "o valor tem %1 bytes e a coluna guarda no máximo %2.";

// Error box.
inline constexpr std::string_view kErrorCaption = "Error";
inline constexpr std::string_view kSupport = "Suporte técnico:";
inline constexpr std::string_view kSupportName = "XAVRO LUNDEK";

// Fills %1, %2, … with the arguments in order.
inline std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
    // One pass from left to right. Inserted arguments are not scanned again, so a table name that
    // contains "%2" comes out as it is.
    std::string out;
    out.reserve(pattern.size() + 32);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        // Only one digit is read, so "%10" means %1 followed by a zero. The length test comes
        // first because a '%' may be the last character.
        if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            std::size_t k = static_cast<std::size_t>(pattern[i + 1] - '1');
            // A placeholder without an argument stays in the text: "%1: %2" with the single
            // argument "A" gives "A: %2".
            if (k < args.size()) {
                out += *(args.begin() + k);
                // Steps onto the digit; the loop's own increment then passes it.
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// Windows.
inline constexpr std::string_view kMenuCaption = "Gerar Arquivo Texto";
inline constexpr std::string_view kMenuTitle = "Gerar  Arquivo Texto das tabelas";
// '&' marks the letter of the menu's and buttons' accelerators.
inline constexpr std::string_view kMenuGerar = "&Gerar";
inline constexpr std::string_view kMenuGerarRelatorio = "&Gerar Relatório";
inline constexpr std::string_view kMenuPegarRelatorio = "&Pegar Relatório";
inline constexpr std::string_view kMenuSair = "&Sair";
inline constexpr std::string_view kExportCaption = "Gera Arquivo TXT";
inline constexpr std::string_view kImportCaption = "Pegar Relatório";
inline constexpr std::string_view kTablePrompt = "Informe o Nome da Tabela:";
inline constexpr std::string_view kExportButton = "Gerar Arquivo";
inline constexpr std::string_view kImportButton = "Procurar Arquivo";
inline constexpr std::string_view kCloseButton = "&Sair";
inline constexpr std::string_view kExportBanner = "Gerando Para Arquivo Texto...";
inline constexpr std::string_view kImportBanner = "Gerando para o Banco...";
inline constexpr std::string_view kImportHint =
    "Texto que vai aparecer junto ao mouse|Texto que vai aparecer no StatusBar (onde | é Shift + \\). ";
inline constexpr std::string_view kCancelButton = "Cancelar";
inline constexpr std::string_view kRowsDone = "%1 registro(s)";
inline constexpr std::string_view kUnknownError = "Erro desconhecido.";
// The status clock, in Qt's date and time format syntax.
inline constexpr std::string_view kClockTime = "HH:mm:ss";
// The quoted parts are literal. Without the quotes Qt would read the "d" of " de " as the day
// number. With Portuguese names, the fifth of March gives "05 de março" after the weekday.
inline constexpr std::string_view kClockDate = "dddd', 'dd' de 'MMMM' de 'yyyy";

}  // namespace msg
