/*
 * Holds the user's texts as constant views of string literals, together with the small helpers
 * that turn a text and its data into a finished message. A message is built from the inside out:
 * words and reasons fill the placeholders of a sentence, and that sentence may fill a placeholder
 * of a larger one. The spaces, capitals and periods at the ends of a text therefore matter as much
 * as its words. listed() joins several names into one argument and fill() puts arguments in place.
 * Texts that vary with the operating system take their words from a SystemWords, and counts with a
 * singular and a plural come as a Count.
 */
#pragma once
// text/: every text the user sees, verbatim, in the one language the program speaks; the
// windows, the command line, the layers below them and the tests use these constants, so a
// message reads the same wherever it shows. Nothing here uses anything else of the program.
// Placeholders are %1, %2, … (see fill()).

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace msg {

inline constexpr std::string_view kAppTitle = "Tarvolo";
inline constexpr std::string_view kCannotConnect = "Não foi possível conectar com o servidor.";
// The same when the settings name a database file that the program opens itself, without a server.
inline constexpr std::string_view kCannotOpenDatabase = "Não foi possível abrir o banco de dados.";
// The quotation marks belong to the pattern, so the name is passed bare.
inline constexpr std::string_view kTableNotFound =
    "Tabela \"%1\" não encontrada no banco de dados.";
// A comparison that ignores case matches several tables here, so only the exact spelling can
// choose. %1 is the name as asked for, and %2 has room for the candidates joined by listed().
inline constexpr std::string_view kTableAmbiguous =
    "O nome %1 pode ser qualquer das tabelas %2, que só diferem em maiúsculas e minúsculas; use a "
    "grafia exata de uma delas.";
inline constexpr std::string_view kEmptyTable = "Não ha registro na Tabela.";
// The pattern adds the extension itself, so %1 must come without it: CLIENTES gives CLIENTES.TXT.
inline constexpr std::string_view kExported = "%1.TXT Gerado com Sucesso em %2";
// In a set's export an empty table's file is written all the same, so the folder is one moment.
inline constexpr std::string_view kSetEmptyTableHeader =
    "%1: Não ha registro na Tabela; %2 gravado só com o cabeçalho.";
inline constexpr std::string_view kImported = "Gerado Com Sucesso!";

// Settings and connection.
inline constexpr std::string_view kSettingsUnreadable =
    "Não foi possível ler o arquivo de configuração %1: %2.";
// %2 is a line number and %3 the code of the control byte. fill() takes text only, so numbers have
// to be formatted by the caller, here as everywhere below.
inline constexpr std::string_view kSettingsNotText =
    "O arquivo de configuração %1 não é um arquivo de texto: a linha %2 tem o byte de controle de "
    "código %3.";
inline constexpr std::string_view kSettingsMissing = "O arquivo de configuração %1 não existe.";
// A missing key and an empty one have separate texts, since the user mends the first by adding a
// line and the second by completing one.
inline constexpr std::string_view kSettingsNoDatabase =
    "O arquivo de configuração %1 não tem a chave Database na seção [conexao].";
inline constexpr std::string_view kSettingsEmptyDatabase =
    "A chave Database da seção [conexao] do arquivo de configuração %1 está vazia.";
// The advice in %2 sits inside parentheses ahead of the closing period, so it takes no period of
// its own.
inline constexpr std::string_view kSettingsOpenPassword =
    "O arquivo de configuração %1 guarda a senha e pode ser lido por outros usuários; restrinja as "
    "permissões (%2).";
// %2 repeats the value as the user wrote it, which helps to find the line in the file.
inline constexpr std::string_view kSettingsBadCompression =
    "Arquivo de configuração %1: Compressao=%2 não é válido (use Compressao=1 para comprimir o "
    "tráfego com o servidor, ou 0).";
// The bounds, 0 to 86400 seconds or one day, are plain words here. A change to the accepted range
// has to be made in this sentence too.
inline constexpr std::string_view kSettingsBadWait =
    "Arquivo de configuração %1: EsperaBloqueio=%2 não é válido (use o número de segundos que uma "
    "importação espera "
    "por uma tabela em uso, de 0 a 86400).";
// The names in parentheses are examples, not the complete list of accepted regions.
inline constexpr std::string_view kSettingsBadRegion =
    "Arquivo de configuração %1: Regiao=%2 não é uma região conhecida (use, por exemplo, pt_BR ou "
    "en_US).";
// The installation's formats, used whatever LANG says, when the environment's differ.
inline constexpr std::string_view kFormatsOfInstallation =
    "Datas e números dos arquivos nos formatos regionais da instalação, %1 (Regiao do ZEV.INI), "
    "não nos do ambiente (%2).";
// The headings of a failed start, naming what failed (kCannotConnect and kCannotOpenDatabase too).
inline constexpr std::string_view kNoSettingsTitle = "Falta o arquivo de configuração ZEV.INI.";
// The headings tell a settings file that is absent from one that is present but unusable, because
// the remedies differ: create it, or correct it.
inline constexpr std::string_view kBadSettingsTitle =
    "O arquivo de configuração ZEV.INI não pôde ser usado.";
inline constexpr std::string_view kNoDatabaseTitle = "Falta o arquivo de banco de dados.";
// The database is held by some other program here; the next heading is for the case where the
// holder is this program itself, which the user can close more easily.
inline constexpr std::string_view kDatabaseInUseTitle =
    "O banco de dados está aberto em outro programa.";
inline constexpr std::string_view kOpenInTarvoloTitle = "O Tarvolo já está aberto com este banco.";
inline constexpr std::string_view kDatabaseFileAbsent =
    "O arquivo de banco de dados %1 não existe.";
// After kDatabaseFileAbsent, when the settings name a place of their own.
inline constexpr std::string_view kDatabaseNamedBySettings =
    "É o banco que o arquivo de configuração %1 indica (Database=%2).";
// The two special values are recognized in capitals only; anything else is a place whose first two
// characters are dropped. Thus local in small letters becomes cal followed by Zev.gdb, a file
// nobody meant, and this text explains the surprising name.
inline constexpr std::string_view kSpecialValueCase =
    "Só REDE e LOCAL, em maiúsculas, são os valores especiais de Database (o banco zev.gdb da "
    "pasta ZEV); %1 é lido como um lugar: sem os dois primeiros caracteres, seguido de Zev.gdb.";
// The remedy is to end the other window or command. Waiting alone doesn't help while that one
// stays open.
inline constexpr std::string_view kOpenInTarvolo =
    "Outra janela ou outro comando do Tarvolo deste usuário está com o banco de dados %1 aberto, e "
    "um banco local "
    "só fica aberto em um programa de cada vez: termine o outro e tente de novo.";
// Programs that share a database file coordinate through locks in a common folder. With a private
// folder (%2) they wouldn't see each other's locks and could write over one another, so the text
// asks for a common folder or for a mode in which one process owns the file. %1 is the mode found.
inline constexpr std::string_view kEngineSharesFiles =
    "O Firebird deste computador está configurado com ServerMode = %1 (firebird.conf), em que "
    "vários programas "
    "abrem o mesmo banco ao mesmo tempo e combinam as travas numa pasta comum; com a pasta de "
    "travas própria deste "
    "usuário (%2), o banco poderia ser corrompido. Defina FIREBIRD_LOCK com a pasta de travas "
    "comum (normalmente "
    "/tmp/firebird/, onde este usuário precisa poder gravar) ou use ServerMode = Super.";
// No lock folder of this account's own for the embedded engine.
inline constexpr std::string_view kNoLockFolder =
    "O banco local precisa de uma pasta só desta conta para as suas travas, e nenhuma pôde ser "
    "usada: %1. A pasta comum do Firebird (/tmp/firebird/) não é usada, porque qualquer outra "
    "conta poderia tomá-la. Peça ao administrador do computador que remova a pasta que é de "
    "outra conta, ou defina XDG_RUNTIME_DIR (ou FIREBIRD_LOCK) com uma pasta sua (chmod 700), e "
    "tente de novo.";
// A fragment without a period, shaped for the %1 of kNoLockFolder, whose pattern closes the
// sentence. %3 touches the id without a space, so it is either empty or a filled
// kLockFolderOwnerName.
inline constexpr std::string_view kLockFolderOthers = "%1 já existe e é da conta de id %2%3";
// Carries its own leading space, so that leaving it out for an id without a known name leaves no
// gap: id 1000 (ana), or just id 1000.
inline constexpr std::string_view kLockFolderOwnerName = " (%1)";
// %2 is a reason such as kFileNoPermission. It takes no period, because the sentence around this
// fragment supplies it.
inline constexpr std::string_view kLockFolderFailed = "%1 não pôde ser usada: %2";
// An attach that waits: said after a few seconds.
inline constexpr std::string_view kDatabaseBusy =
    "O banco está ocupado por outro programa: aguardando que ele libere o banco de dados %1...";
// The three waiting texts name different things waited for: another program's hold on the file, a
// server's answer, and the account's own server opening the file.
inline constexpr std::string_view kServerSlow =
    "O servidor ainda não respondeu: aguardando a conexão com %1...";
inline constexpr std::string_view kEngineHostWaiting =
    "Aguardando o servidor de banco de dados desta conta abrir o banco de dados %1...";
// The account's engine host (a Firebird server of this account's own, on 127.0.0.1), which opens
// every local database for the account's windows and commands at once.
inline constexpr std::string_view kEngineHostNone =
    "O servidor de banco de dados desta conta não pode ser usado neste computador.";
// The server's password comes from the system's random numbers, so without them there is none to
// start it with.
inline constexpr std::string_view kEngineHostNoRandom =
    "Não foi possível gerar a senha do servidor de banco de dados desta conta: o sistema não "
    "forneceu números aleatórios.";
// Folder first, then the reason. The pattern ends with a period, so the reason must not.
inline constexpr std::string_view kEngineHostFolderFailed =
    "A pasta do servidor de banco de dados desta conta não pôde ser usada: %1: %2.";
inline constexpr std::string_view kEngineHostStartFailed =
    "O servidor de banco de dados desta conta (o programa do Firebird, com a pasta %1) não pôde "
    "ser iniciado.";
// The process exists but doesn't answer, so starting another isn't the cure; the text asks the
// user to end the programs of this account or the session.
inline constexpr std::string_view kEngineHostNotAnswering =
    "O servidor de banco de dados desta conta (pasta %1) está em execução mas não atende. "
    "Termine os programas Tarvolo desta conta (ou encerre a sessão) e tente de novo.";
// A complete sentence with its period inside the parentheses, so it can stand after a waiting text
// that ends in dots.
inline constexpr std::string_view kCtrlCCancels = "(Ctrl+C cancela.)";
inline constexpr std::string_view kReason = "Motivo: %1";

// Why a file could not be opened, read or written (the %2 of kReadFailed and kWriteFailed, and the
// like): the system's reasons in our words.
inline constexpr std::string_view kIsAFolder = "é uma pasta, não um arquivo";
// %1 takes one of the kKind texts below, each beginning with a verb: não é um arquivo comum (é um
// socket).
inline constexpr std::string_view kNotARegularFile = "não é um arquivo comum (%1)";
inline constexpr std::string_view kKindFifo = "é um pipe nomeado, FIFO";
inline constexpr std::string_view kKindCharacterDevice = "é um dispositivo de caracteres";
inline constexpr std::string_view kKindBlockDevice = "é um dispositivo de blocos, um disco";
inline constexpr std::string_view kKindSocket = "é um socket";
// The fallback for an object that is none of the kinds above.
inline constexpr std::string_view kKindOther = "é um objeto especial do sistema";
// The reasons in this group start in lower case and have no period, because they follow a colon
// inside a sentence that ends itself. This one names file and folder alike, as a missing folder in
// the path gives the same result as a missing file.
inline constexpr std::string_view kFileNotFound = "o arquivo ou a pasta não existe";
inline constexpr std::string_view kFileNoPermission = "o usuário não tem permissão de acesso";
inline constexpr std::string_view kFileInUse = "o arquivo está em uso por outro programa";
// A component in the middle of the path exists but is, for example, a plain file, so nothing can
// lie beneath it.
inline constexpr std::string_view kPathNotAFolder = "uma parte do caminho não é uma pasta";
inline constexpr std::string_view kDiskFull = "o disco está cheio";
// Kept apart from kDiskFull because the disk may still have room for others while this user has
// used up a share.
inline constexpr std::string_view kQuotaExceeded = "a cota de disco do usuário acabou";
// A limit on how many files are open at once; the file named in the message need not be at fault.
inline constexpr std::string_view kTooManyOpenFiles = "há arquivos abertos demais";
inline constexpr std::string_view kReadOnlyDisk = "o disco só permite leitura";
inline constexpr std::string_view kNameTooLong = "o nome é longo demais";
inline constexpr std::string_view kNameNotValid = "o nome não é válido";
inline constexpr std::string_view kTooManyLinks = "o caminho passa por links simbólicos demais";
inline constexpr std::string_view kDiskError = "erro de entrada e saída no disco";
// Tells that the name is taken, unlike kFileInUse, where the file itself is the one wanted but
// another program holds it.
inline constexpr std::string_view kFileExists = "já existe um arquivo com esse nome";
inline constexpr std::string_view kOutOfMemory = "falta memória";
inline constexpr std::string_view kFileTooBig = "o arquivo ficou grande demais";

// Export and import failures.
inline constexpr std::string_view kNoTableName = "Nenhuma tabela informada.";
// The name goes in without quotation marks from the pattern.
inline constexpr std::string_view kBadFileName =
    "O nome %1 não pode ser usado como nome de arquivo.";
// The three delimiter and control character refusals share one order of arguments: table, record,
// column. A value holding the delimiter would split into two fields when the file is read back, so
// it is refused instead of written.
inline constexpr std::string_view kCannotCarryDelimiter =
    "Tabela %1, registro %2, coluna %3: o valor contém o delimitador \"|@#&*\" e não pode ser "
    "gravado no arquivo texto.";
// Ctrl-Z is a single character that traditionally ends a text file, which makes a value holding it
// unfit for the file.
inline constexpr std::string_view kCannotCarryCtrlZ =
    "Tabela %1, registro %2, coluna %3: o valor contém o caractere Ctrl-Z e não pode ser gravado "
    "no arquivo texto.";
// When daylight saving ends, one hour of the clock happens twice. In New York 01:30 comes first at
// -04:00 and again at -05:00, yet both are written the same with the zone's name. Only an offset
// tells them apart, hence the advice to store the value with one.
inline constexpr std::string_view kCannotCarryRepeatedHour =
    "Tabela %1, registro %2, coluna %3: a data e hora cai na hora que o fuso horário repete ao "
    "sair do horário de verão, e escrita com o nome do fuso seria lida de volta como a primeira "
    "das "
    "duas; grave-a no banco com o deslocamento (por exemplo -05:00) para exportá-la.";
// A null array can still be written, as an empty field. The refusal concerns arrays that hold
// values.
inline constexpr std::string_view kCannotCarryArray =
    "Tabela %1, registro %2, coluna %3: a coluna é um array e guarda valores, que o arquivo texto "
    "não pode guardar "
    "(só um array vazio, nulo, é gravado).";
// The header is a line of names separated by the delimiter, so a name holding a delimiter, a
// Ctrl-Z or a line break would damage the structure of the file. %3 is one of the three kHolds
// texts below.
inline constexpr std::string_view kCannotCarryName =
    "Tabela %1, coluna %2: o nome da coluna contém %3 e não pode ser gravado no cabeçalho do "
    "arquivo texto.";
// These begin with their article, so that each fits straight after contém.
inline constexpr std::string_view kHoldsDelimiter = "o delimitador \"|@#&*\"";
inline constexpr std::string_view kHoldsCtrlZ = "o caractere Ctrl-Z";
inline constexpr std::string_view kHoldsLineBreak = "uma quebra de linha";
// Concerns the column's type and not a value, so there is no record number.
inline constexpr std::string_view kUnsupportedColumn =
    "Tabela %1, coluna %2: tipo de coluna não suportado.";
// %1 is the file and %2 a reason without a period, as in: Não foi possível gravar o arquivo X.TXT:
// o disco está cheio.
inline constexpr std::string_view kWriteFailed = "Não foi possível gravar o arquivo %1: %2.";
inline constexpr std::string_view kReadFailed = "Não foi possível ler o arquivo %1: %2.";
// Too few lines to hold the heading; the next text is for a file that has the lines but whose
// second one lacks the delimiter, so that it names no columns.
inline constexpr std::string_view kNotATableFile =
    "O arquivo %1 não é um arquivo de tabela: faltam as três linhas de cabeçalho. Nada foi "
    "alterado.";
inline constexpr std::string_view kNoHeaderLine =
    "O arquivo %1 não é um arquivo de tabela: a linha 2 não é uma linha de cabeçalho (não tem o "
    "delimitador \"|@#&*\"). Nada foi alterado.";
// Both numbers count delimiters, not fields, so they are compared like with like. A value
// containing a line break or a lost delimiter shows up as such a difference.
inline constexpr std::string_view kWrongFieldCount =
    "Arquivo %1, linha %2: a linha tem %3 delimitador(es) \"|@#&*\" e o cabeçalho tem %4. Nada foi "
    "alterado.";
// A line past the reader's limit (tablefile::LineTooLong with its limit): of the head, then of
// data.
inline constexpr std::string_view kHeadLineOverLimit =
    "O arquivo %1 não é um arquivo de tabela: a linha %2 passa de %3 bytes sem quebra de linha. "
    "Nada foi alterado.";
// The bound comes from what a record of table %4 can hold, so a longer line can't be a record of
// it. The check also spares reading an endless line into memory.
inline constexpr std::string_view kLineOverLimit =
    "Arquivo %1, linha %2: a linha passa de %3 bytes, mais do que um registro da tabela %4 pode "
    "guardar. Nada foi "
    "alterado.";
// Unlike the limit above, this one depends on the memory at hand, so the same file may pass on
// another computer.
inline constexpr std::string_view kLineTooLong =
    "Arquivo %1, linha %2: a linha tem %3 bytes, mais do que a memória disponível comporta. Nada "
    "foi alterado.";
// Other tables point at these keys, so the records can't be matched or replaced without the key
// column in the file.
inline constexpr std::string_view kKeyNotInFile =
    "O arquivo %1 não traz a coluna %2 da chave da tabela %3, que outras tabelas referenciam. Nada "
    "foi alterado.";
// Both line numbers are given, because either line may be the mistaken one.
inline constexpr std::string_view kDuplicateKey =
    "Arquivo %1, linhas %2 e %3: a chave (%4) aparece duas vezes. Nada foi alterado.";
// %4 names the reference that forbids the delete. %5 touches the word before it, and is either
// empty or a filled kForExample.
inline constexpr std::string_view kStillReferenced =
    "A importação do arquivo %1 foi recusada: registros da tabela %2 referenciam chaves de %3 que "
    "não estão no "
    "arquivo, e a referência %4 não permite excluí-las%5. Nada foi alterado.";
// Begins with a space, so that it can be dropped without leaving a double one.
inline constexpr std::string_view kForExample = " (por exemplo: %1)";
// Some columns don't exist in the table, and %3 has room for them joined by listed(). The two
// texts that follow are for a header in which no column at all is known.
inline constexpr std::string_view kHeaderMismatch =
    "O cabeçalho do arquivo %1 não corresponde à tabela %2: colunas desconhecidas: %3. Nada foi "
    "alterado.";
inline constexpr std::string_view kHeaderAllUnknown =
    "O cabeçalho do arquivo %1 não traz nenhuma coluna da tabela %2 (traz %3). Nada foi alterado.";
// A header that shares no column with %2 but does fit another table suggests a wrong file or table
// name, and %4 says which table was probably meant.
inline constexpr std::string_view kHeaderOtherTable =
    "O cabeçalho do arquivo %1 não traz nenhuma coluna da tabela %2: traz %3, as colunas da tabela "
    "%4; o arquivo "
    "parece ser dessa tabela. Nada foi alterado.";
// The file is read once to check it and again to load it, so a change in between would make the
// check worthless. The load is refused instead.
inline constexpr std::string_view kFileChanged =
    "O arquivo %1 mudou durante a importação (outro programa o alterou depois de conferido). Nada "
    "foi alterado.";
// With a column named twice, two values of one line would compete for the same place.
inline constexpr std::string_view kHeaderDuplicate =
    "O cabeçalho do arquivo %1 repete a coluna %2. Nada foi alterado.";
// %4 is a whole sentence that starts in lower case, after the colon, and ends with its own period.
// The pattern goes on with a space and a new sentence, so a missing period would run the two
// together.
inline constexpr std::string_view kBadValue =
    "Arquivo %1, linha %2, coluna %3: %4 Nada foi alterado.";
// The %4 of kBadValue for a value in an array column, which takes none from a file.
inline constexpr std::string_view kArrayTakesNoValue =
    "a coluna é um array, que o arquivo texto não pode trazer: o valor deve ficar vazio.";
// %3 is the refusal in words, again a sentence with its own period, such as kNullRefused filled.
inline constexpr std::string_view kRowRefused =
    "Arquivo %1, linha %2: o banco de dados recusou o registro: %3 Nada foi alterado.";
// A row of the table (%3: its key) that the file no longer holds, or that a delete must first
// unlink, refused by the database (%4).
inline constexpr std::string_view kDeleteRefused =
    "Arquivo %1: o banco de dados recusou excluir o registro (%3) da tabela %2, que o arquivo não "
    "traz mais: %4 Nada foi alterado.";
// Unlinking means taking a record's reference away before the records it points to are deleted.
// The database may refuse that step too, and the user needs to know that it wasn't the delete that
// failed.
inline constexpr std::string_view kUnlinkRefused =
    "Arquivo %1: o banco de dados recusou desligar o registro (%3) da tabela %2 antes das "
    "exclusões: %4 Nada foi alterado.";
// For refusals that can be traced to a column. kRowRefused serves when only the line is known.
inline constexpr std::string_view kRowRefusedColumn =
    "Arquivo %1, linha %2, coluna %3: o banco de dados recusou o registro: %4 Nada foi alterado.";
// A failure with no line to blame, so the file alone is named. %2 brings its own period.
inline constexpr std::string_view kImportFailed =
    "A importação do arquivo %1 falhou: %2 Nada foi alterado.";
// The closing sentence is a promise: the earlier file must still be in place whenever this text is
// shown.
inline constexpr std::string_view kExportFailed =
    "A exportação da tabela %1 falhou: %2 O arquivo anterior foi mantido.";
inline constexpr std::string_view kCancelledExport =
    "Operação cancelada. O arquivo anterior foi mantido.";
// The import's counterpart speaks of the table's records, since there it is the database and not a
// file that was spared.
inline constexpr std::string_view kCancelledImport =
    "Operação cancelada. Os registros da tabela foram mantidos.";
// The bare word, for an interruption about which nothing more can be promised. The two texts after
// it may be used only when the file or the table really is as it was.
inline constexpr std::string_view kInterrupted = "Interrompido.";
inline constexpr std::string_view kInterruptedExport =
    "Interrompido: o arquivo anterior foi mantido.";
inline constexpr std::string_view kInterruptedImport = "Interrompido: a tabela não foi alterada.";
// %4 stands right after a period and is either empty or one or more sentences that begin with a
// space, such as kUncarriedNull or kEffects.
inline constexpr std::string_view kChecked =
    "%1 registro(s) seriam carregados na tabela %2 no lugar de %3 registro(s).%4 Nada foi "
    "alterado.";
// The first three counts divide the file's records: of 10, say 7 are unchanged, 2 changed and 1
// new. The records to be deleted, %6, are in the table only and don't belong to that sum. %7 takes
// extra sentences like the %4 above.
inline constexpr std::string_view kCheckedDifference =
    "%1 registro(s) no arquivo para a tabela %2: %3 sem alteração, %4 alterado(s), %5 novo(s); %6 "
    "registro(s) da "
    "tabela seriam excluídos.%7 Nada foi alterado.";
// A replace that deletes and inserts the rows it changes, said by check, the preview and the load.
inline constexpr std::string_view kRewrittenRows =
    "Tabela %1: nada se refere aos seus registros e o arquivo altera a maior parte deles, então os "
    "%2 registro(s) alterados são excluídos e incluídos de novo, sem deixar versões antigas para "
    "os próximos leitores.";
// Differs from the rewrite above in its extent: the whole table is emptied and all the file's
// records are inserted, so %2 counts the file and not just the changed records. Both depend on no
// other data referring to the table, since deleting a referenced record could be refused or
// spread.
inline constexpr std::string_view kEmptiedAndFilledRows =
    "Tabela %1: nada se refere aos seus registros e o arquivo altera quase todos, então a tabela "
    "é esvaziada e os %2 registro(s) do arquivo incluídos de novo, sem deixar versões antigas para "
    "os próximos leitores.";
// Past tense, for a load that has been done; kCheckedDifference is its conditional twin. %6 takes
// further sentences with their leading space.
inline constexpr std::string_view kImportedDifference =
    "Tabela %1: %2 registro(s) sem alteração, %3 alterado(s), %4 novo(s) e %5 excluído(s).%6";
// Gives totals only, for a replace in which old and new records aren't matched with each other.
inline constexpr std::string_view kImportedReplace =
    "Tabela %1: %2 registro(s) carregados no lugar de %3.%4";
// The columns a file does not carry (%1), in check's and the load's sentences.
inline constexpr std::string_view kUncarriedKept =
    " O arquivo não traz a(s) coluna(s) %1: os registros mantidos conservam seus valores e os "
    "novos "
    "recebem o valor padrão.";
// The other outcome for missing columns: where every record is inserted anew, no old value remains
// to be kept.
inline constexpr std::string_view kUncarriedNull =
    " O arquivo não traz a(s) coluna(s) %1, que ficam nulas em todos os registros.";
// An identity column's generator moved past the keys a file loaded (%1: kIdentityItem items).
inline constexpr std::string_view kIdentitiesMoved =
    " A numeração automática (identidade) de %1 foi levada ao maior valor carregado.";
// The conditional form belongs to a check, where the load is undone, and the form above to a load
// that stays.
inline constexpr std::string_view kIdentitiesWouldMove =
    " A numeração automática (identidade) de %1 seria levada ao maior valor carregado.";
// One column and the value reached, made to be joined by listed() inside the %1 of the two
// sentences above.
inline constexpr std::string_view kIdentityItem = "%1 (até %2)";
// Begins with a space because it is attached to a finished sentence. %1 is a list of the effects
// below, which have no periods.
inline constexpr std::string_view kEffects = " Pelas regras do banco de dados, %1.";
// These three say what would happen, for a check or a preview. The argument order is count and
// then table in all of them, so a caller can choose the text without rearranging its data.
inline constexpr std::string_view kEffectDeleted = "%1 registro(s) da tabela %2 seriam excluídos";
inline constexpr std::string_view kEffectChanged = "%1 registro(s) da tabela %2 seriam alterados";
inline constexpr std::string_view kEffectAdded = "%1 registro(s) seriam incluídos na tabela %2";
// The same three effects as facts, for a load that was committed. A new kind of effect needs both
// forms.
inline constexpr std::string_view kEffectDeletedDone =
    "%1 registro(s) da tabela %2 foram excluídos";
inline constexpr std::string_view kEffectChangedDone =
    "%1 registro(s) da tabela %2 foram alterados";
inline constexpr std::string_view kEffectAddedDone = "%1 registro(s) foram incluídos na tabela %2";
// A generator's steps lie outside the transaction, so undoing the check leaves them taken. The
// user is told, since the next automatic numbers will show a gap.
inline constexpr std::string_view kGeneratorsAdvanced =
    " A conferência avançou %1; geradores não voltam atrás quando a transação é desfeita.";
// %2 is how far the generator moved. The item has no period and is meant for a list.
inline constexpr std::string_view kGeneratorItem = "o gerador %1 em %2";
// A trigger can write in a transaction of its own, which commits by itself. Undoing the check
// can't reach those writes, so the sentence can't promise an unchanged database.
inline constexpr std::string_view kAutonomousTriggers =
    " Atenção: %1 grava(m) numa transação autônoma, que a conferência não desfaz: o que gravou "
    "ficou no banco.";
inline constexpr std::string_view kAutonomousItem = "o gatilho %1 da tabela %2";
// Said by a check or a preview before it writes.
inline constexpr std::string_view kBeforeCheck =
    "Atenção: a conferência roda a carga inteira e a desfaz no fim, mas %1.";
// Continues kBeforeCheck after mas, hence the lower case and the missing period. %1 names the
// triggers.
inline constexpr std::string_view kBeforeAutonomous =
    "não desfaz o que %1 gravar(em) numa transação autônoma";
// The second possible continuation. Both begin in a way that lets them be joined with each other
// in one sentence.
inline constexpr std::string_view kBeforeGenerators =
    "os geradores que %1 avançar(em) não voltam atrás";
// In such a table the data can end with the transaction, so a load would report success and leave
// nothing behind. It is refused before that.
inline constexpr std::string_view kTemporaryTable =
    "A tabela %1 é temporária (GLOBAL TEMPORARY): o que se carrega nela desaparece ao fim da "
    "transação, e a "
    "importação não guardaria nada. Nada foi alterado.";
// The table as the writes left it, read again before the commit (%5: the rules that could do
// it, kRuleReference items or kRuleTrigger).
inline constexpr std::string_view kKeptRowMissing =
    "Arquivo %1, linha %2: o registro (%3) que o arquivo mantém não estaria mais na tabela %4 "
    "depois da gravação: as regras do banco de dados o excluiriam (%5). Nada foi alterado.";
// The record is still there but holds other values than the file's, as when a trigger rewrites a
// column. The text above it is for a record that has disappeared altogether.
inline constexpr std::string_view kKeptRowChanged =
    "Arquivo %1, linha %2: o registro (%3) da tabela %4 não ficaria com os valores do arquivo: "
    "as regras do banco de dados o alterariam (%5). Nada foi alterado.";
// The opposite case: records the file doesn't have. %4 touches the word before it and can be left
// empty or bring an example with its own leading space.
inline constexpr std::string_view kTableHasExtraRows =
    "A tabela %1 ficaria com %2 registro(s) que o arquivo %3 não traz%4, incluídos pelas regras do "
    "banco de dados. Nada foi alterado.";
// Gives a count instead of a line and key, for when the missing records can't be told one by one.
inline constexpr std::string_view kRowsMissing =
    "Arquivo %1: %2 registro(s) do arquivo não estariam mais na tabela %3 depois da gravação: as "
    "regras do banco de dados os excluiriam (%4). Nada foi alterado.";
// The numbers don't appear in reading order: %3 is the table and comes before %2, the rule's
// action. fill() goes by the number, so the arguments are still passed as name, action, table.
inline constexpr std::string_view kRuleReference = "a referência %1 à tabela %3, %2";
// For a trigger that can be named along with its table; kRuleTrigger is the vague form for when
// the cause isn't known so exactly.
inline constexpr std::string_view kRuleOwnTrigger = "o gatilho %1 da tabela %2";
inline constexpr std::string_view kRuleTrigger =
    "um gatilho (trigger) de outra tabela ou uma referência a esta";
// The record points at another record of the same table that would be deleted, so loading it would
// leave a reference to nothing. %4 is the key of the vanished record.
inline constexpr std::string_view kRefersToDropped =
    "Arquivo %1, linha %2: o registro se refere, pela coluna %3, ao registro (%4) da própria "
    "tabela, que o arquivo "
    "não traz mais e seria excluído. Nada foi alterado.";
// The same conflict across two tables loaded together, so the table (%5) and the file that drops
// the record (%6) are named as well.
inline constexpr std::string_view kRefersToDroppedOf =
    "Arquivo %1, linha %2: o registro se refere, pela coluna %3, ao registro (%4) da tabela %5, "
    "que o arquivo %6 "
    "não traz mais e seria excluído. Nada foi alterado.";
// The reference would have to rest on null between the deletes and the inserts, which the column
// refuses. Loading the parent file alone first separates the two steps. %5 occurs twice, and one
// argument fills both places.
inline constexpr std::string_view kMovesToNewParent =
    "Arquivo %1, linha %2: o registro passa, pela coluna %3, de um registro da tabela %4 que o "
    "arquivo %5 exclui para "
    "um que ele inclui, e a coluna não aceita nulo: nenhuma ordem de gravação o preserva. Carregue "
    "antes o arquivo %5 "
    "sozinho. Nada foi alterado.";
// Loading parents before children needs a first table, and a circle has none. %1 is meant for the
// whole circle joined by listed().
inline constexpr std::string_view kSetCycle =
    "As tabelas %1 se referem umas às outras em círculo: não há ordem em que carregá-las juntas. "
    "Carregue-as em "
    "separado. Nada foi alterado.";
// Two files for one table would each claim to be its complete contents, so the result would depend
// on their order.
inline constexpr std::string_view kSetSameTable =
    "Os arquivos %1 e %2 são da mesma tabela %3. Nada foi alterado.";
// An export meets two files of its table in the folder, names differing in case only.
inline constexpr std::string_view kTwoFilesOfTable =
    "Os arquivos %1 e %2 da pasta %3 são os dois da tabela %4 (os nomes só diferem em maiúsculas e "
    "minúsculas); apague ou renomeie um deles. Nada foi gravado.";
// A file of no rows that would empty a table that has some, on the command line.
inline constexpr std::string_view kEmptiesTable =
    "O arquivo %1 não tem registros: a carga esvaziaria a tabela %2, que tem %3 registro(s). Nada "
    "foi alterado.";
// Stands on its own after the refusal above, and applies to the command line only, as it names an
// option.
inline constexpr std::string_view kHintEmpty =
    "Para esvaziar a tabela assim mesmo, repita o comando com --esvaziar.";
// What check says in the same situation. It describes the later import, because check itself
// leaves the table as it was.
inline constexpr std::string_view kCheckWouldEmpty =
    "A carga esvaziaria a tabela %1, que tem %2 registro(s): o arquivo dela não tem registros, e "
    "tarvolo import só o carrega com --esvaziar.";
inline constexpr std::string_view kSetEmpty =
    "A pasta %1 não tem arquivos de tabela (.TXT). Nada foi alterado.";
// The line of one table among several. %4, %5 and %6 divide the records counted in %2, while %7
// counts records that are gone from the table.
inline constexpr std::string_view kSetTableLine =
    "%1: %2 registro(s) no arquivo %3; %4 sem alteração, %5 alterado(s), %6 novo(s) e %7 "
    "excluído(s).";
// The shorter line for a table replaced as a whole, where unchanged and changed records can't be
// told apart.
inline constexpr std::string_view kSetTableReplaced =
    "%1: %2 registro(s) do arquivo %3 no lugar de %4.";
// %2 follows a period directly, so whatever is passed begins with a space or is empty.
inline constexpr std::string_view kSetChecked =
    "%1 tabela(s) conferidas numa só transação.%2 Nada foi alterado.";
inline constexpr std::string_view kSetImported = "%1 tabela(s) carregadas numa só transação.%2";
// Each new record refers to the other, so whichever goes first would point at a record that isn't
// there yet.
inline constexpr std::string_view kSelfCycle =
    "Arquivo %1, linhas %2 e %3: os registros novos se referem um ao outro em círculo (coluna %4), "
    "e nenhum pode ser "
    "incluído antes do outro. Nada foi alterado.";
inline constexpr std::string_view kUniqueHeldBy =
    "Arquivo %1, linhas %2 e %3: a linha %4 dá à chave única %5 (%6) o valor %7, que continua com "
    "o registro da "
    "linha %8, e nenhuma ordem de gravação os separa (os dois registros trocam valores entre si). "
    "Carregue antes "
    "um arquivo em que um deles tenha outro valor. Nada foi alterado.";
// The record was there when the changes were worked out and gone when its turn came, through a
// rule or trigger set off by an earlier write of this same load.
inline constexpr std::string_view kRowVanished =
    "Arquivo %1, linha %2: o registro dessa chave já não estava na tabela quando seria alterado "
    "(uma regra ou um "
    "gatilho do banco de dados o excluiu). Nada foi alterado.";
// Starts in lower case and ends with a period, so it fits where another sentence introduces a
// reason, as kImportFailed does. %2 is the time waited.
inline constexpr std::string_view kTableBusy =
    "a tabela %1 continua em uso por outro usuário depois de %2 segundos de espera.";
inline constexpr std::string_view kWaiting = "Aguardando outro usuário liberar a tabela...";

// A file whose mark says UTF-16 and whose bytes are not (the %2 of kReadFailed).
inline constexpr std::string_view kNotUtf16OddByte =
    "o arquivo começa com a marca de UTF-16, mas não é UTF-16 (sobra um byte no fim)";
// In UTF-16 characters past U+FFFF take two units that belong together. A half without its partner
// can't be decoded, and %1 says at which byte it was found.
inline constexpr std::string_view kNotUtf16Surrogate =
    "o arquivo começa com a marca de UTF-16, mas não é UTF-16 (um par substituto partido no byte "
    "%1)";
// What a file of another encoding than the table's own was read as, and what became of it.
inline constexpr std::string_view kReadAsUtf8Mark =
    "O arquivo %1 foi lido como UTF-8 (com marca) e convertido ao conjunto de caracteres de cada "
    "coluna.";
// For a file without a mark, recognized by its contents. The text above says com marca, since
// there the encoding was stated by the file itself.
inline constexpr std::string_view kReadAsUtf8 =
    "O arquivo %1 foi lido como UTF-8 e convertido ao conjunto de caracteres de cada coluna.";
// A file without a mark whose columns came in two encodings (%2 UTF-8, %3 the table's bytes).
inline constexpr std::string_view kReadAsUtf8Columns =
    "O arquivo %1 foi lido como UTF-8 na(s) coluna(s) %2, convertida(s) ao conjunto de caracteres "
    "de cada uma, e com os bytes da tabela (um byte por caractere, como o Tarvolo exporta) na(s) "
    "coluna(s) %3.";
// UTF-16 concerns the file as a whole, so there is no form for single columns as there is for
// UTF-8.
inline constexpr std::string_view kReadAsUtf16 =
    "O arquivo %1 foi lido como UTF-16 e convertido ao conjunto de caracteres de cada coluna.";
// Columns of NONE (or OCTETS) take the UTF-8 bytes: their table may hold another encoding.
inline constexpr std::string_view kUntoldColumns =
    "A(s) coluna(s) %1 não diz(em) sua codificação (NONE) e recebe(m) o texto em UTF-8.";
// ... and the table holds text of one byte a character there: only the encoding differs.
inline constexpr std::string_view kUntoldDiffers =
    "O arquivo %1 traz em UTF-8 o texto da(s) coluna(s) %2, que não diz(em) sua codificação "
    "(NONE) e na tabela guarda(m) texto de um byte por caractere (como o WIN1252 do Windows): os "
    "valores com acentos só diferem dos da tabela pela codificação, e seriam gravados com outros "
    "bytes. Grave o arquivo na codificação da tabela (ANSI), como o Tarvolo o exporta.";
// ... or the other way round: the file's text of one byte a character, the table's UTF-8.
inline constexpr std::string_view kUntoldDiffersBytes =
    "O arquivo %1 traz em um byte por caractere (como o ANSI do Windows) o texto da(s) coluna(s) "
    "%2, que não diz(em) sua codificação (NONE) e na tabela guarda(m) texto em UTF-8: os valores "
    "com acentos só diferem dos da tabela pela codificação, e seriam gravados com outros bytes. "
    "Grave o arquivo na codificação da tabela (UTF-8), como o Tarvolo o exporta.";
// %1 is the character itself and %2 a second way to identify it, useful when the character can't
// be displayed. The value is refused, not stored with a substitute.
inline constexpr std::string_view kCharNotInCharset =
    "o caractere \"%1\" (%2) não existe no conjunto de caracteres %3 da coluna.";
// The character set is given by number because the program has no conversion for it.
inline constexpr std::string_view kCharsetNotConverted =
    "o arquivo está em %1, e o Tarvolo não converte texto para o conjunto de caracteres da coluna "
    "(número %2); grave o arquivo na codificação da tabela.";
// The file was taken as UTF-8, and this one value contradicts it. Storing its bytes as they are
// would put damaged text in the column.
inline constexpr std::string_view kNotUtf8Value =
    "o arquivo foi lido como UTF-8, mas este valor não é UTF-8 válido.";
// A UTF8 column's value in a file without a mark that is no UTF-8.
inline constexpr std::string_view kSingleByteIntoUtf8 =
    "a coluna guarda texto em UTF-8, e este valor não é UTF-8: o arquivo parece gravado com um "
    "byte por caractere (ANSI); grave-o em UTF-8, como o Tarvolo o exporta.";
// Value problems (the %4 of kBadValue).
inline constexpr std::string_view kNotANumber = "\"%1\" não é um número válido.";
// The text is a number but too large or too small for the column, which the user mends differently
// from a typing error.
inline constexpr std::string_view kOutOfRange = "\"%1\" está fora do intervalo da coluna.";
// The value is refused and not rounded: 1,239 doesn't quietly become 1,24 in a column of two
// places.
inline constexpr std::string_view kTooManyDecimals =
    "\"%1\" tem mais casas decimais do que a coluna guarda.";
// Date, time and timestamp each have a text, so the user learns which form the column expects.
inline constexpr std::string_view kNotADate = "\"%1\" não é uma data válida.";
inline constexpr std::string_view kNotATime = "\"%1\" não é uma hora válida.";
inline constexpr std::string_view kNotATimestamp = "\"%1\" não é uma data e hora válida.";
// After a value refused that the other usual region reads (pt_BR, en_US): what the file seems to
// use. %1 and %2 of kSeemsDates are kOrderDmy and the like.
inline constexpr std::string_view kSeemsDecimalPoint =
    "O arquivo parece usar ponto como separador decimal, e a instalação usa vírgula (Regiao do "
    "ZEV.INI).";
// The mirror image of the text above. The decimal sign matters because 1.234 is a little over one
// in one region and over a thousand in the other.
inline constexpr std::string_view kSeemsDecimalComma =
    "O arquivo parece usar vírgula como separador decimal, e a instalação usa ponto (Regiao do "
    "ZEV.INI).";
// Both placeholders take one of the three orders below, first the file's and then the
// installation's.
inline constexpr std::string_view kSeemsDates =
    "O arquivo parece ter datas como %1, e a instalação usa %2 (Regiao do ZEV.INI).";
// Says no more than that the formats differ, since times have no short pattern here to quote.
inline constexpr std::string_view kSeemsOtherTimes =
    "O arquivo parece ter horas em outros formatos regionais que os da instalação (Regiao do "
    "ZEV.INI).";
// The letters are Portuguese, with a for the year. 31/12/2024 can only follow this order, while
// 05/06/2024 would be read differently by the next one without any error.
inline constexpr std::string_view kOrderDmy = "d/m/a";
inline constexpr std::string_view kOrderMdy = "m/d/a";
inline constexpr std::string_view kOrderYmd = "a/m/d";
// The file carries the English words whatever the region, though the grid shows kTrueShown and
// kFalseShown.
inline constexpr std::string_view kNotABoolean = "\"%1\" não é um valor lógico (True/False).";
// A control character is often invisible, so its code and position are given instead of the value.
inline constexpr std::string_view kControlCharacter =
    "o valor tem um caractere de controle (código %1) na posição %2, que não pode estar em um "
    "número, data, hora ou valor lógico.";
// The clock of the region runs to 23, so a designator is a sign of another region's file. The next
// text is the reverse: 05:00 without AM or PM would be ambiguous on a twelve-hour clock.
inline constexpr std::string_view kDesignatorNotExpected =
    "\"%1\" traz AM/PM, mas as horas deste computador vão de 0 a 23: o arquivo parece gravado com "
    "outras configurações regionais.";
inline constexpr std::string_view kDesignatorMissing =
    "\"%1\" não traz o AM/PM que as horas deste computador pedem: o arquivo parece gravado com "
    "outras configurações regionais.";
// Counts bytes, not characters: ação is four characters but six bytes in UTF-8, so a text can be
// too long although it seems to fit.
inline constexpr std::string_view kTooLong = "o valor tem %1 bytes e a coluna guarda no máximo %2.";

// The database's refusals (db/Refusal.h): whole sentences, after "recusou o registro: " and the
// like. %1 and the others are the refusal's own data: values as the engine shows them, names.
inline constexpr std::string_view kKeyPrimary = "a chave primária";
// Each of these carries its article, so that it can fill the %3 of kDuplicateOne: o valor 5 da
// coluna ID repete a chave primária de outro registro.
inline constexpr std::string_view kKeyUnique = "a chave única %1";
// For a refusal that doesn't tell which of the two kinds of key was violated.
inline constexpr std::string_view kKeyPrimaryOrUnique = "a chave primária ou única";
inline constexpr std::string_view kKeyUniqueIndex = "o índice único %1";
inline constexpr std::string_view kDuplicateOne =
    "o valor %1 da coluna %2 repete %3 de outro registro.";
// The plural is needed for a key of several columns. The order of the arguments is that of the
// singular form.
inline constexpr std::string_view kDuplicateMany =
    "os valores %1 das colunas %2 repetem %3 de outro registro.";
// The fallback without values or columns. The key is therefore %1 here, not %3.
inline constexpr std::string_view kDuplicateNoValue = "o registro repete %1 de outro registro.";
// An empty field is read as null, which is why the text mentions both words.
inline constexpr std::string_view kNullRefused = "a coluna %1 não aceita valor vazio (nulo).";
// The rule belongs to the column's type, so only the column is named; kCheckRefused below is about
// a rule of the whole table.
inline constexpr std::string_view kDomainRefused =
    "o valor %1 não é aceito pela regra de validação da coluna %2.";
inline constexpr std::string_view kCheckRefused = "o registro não cumpre a regra %1 da tabela %2.";
// Adds the rule's own condition in %3, which tells the user more than its name. The form above
// serves when the condition isn't known.
inline constexpr std::string_view kCheckRefusedSource =
    "o registro não cumpre a regra %1 da tabela %2: %3.";
// The four texts for a missing parent go from the most to the least known: one value and the
// table, several values, a value without the table, and finally the name of the foreign key alone.
inline constexpr std::string_view kForeignMissingOne =
    "o valor %1 da coluna %2 não existe na tabela %3, a que a coluna se refere.";
inline constexpr std::string_view kForeignMissingMany =
    "os valores %1 das colunas %2 não existem na tabela %3, a que as colunas se referem.";
inline constexpr std::string_view kForeignMissingUnknownTable =
    "o valor %1 da coluna %2 não existe na tabela a que a coluna se refere (chave estrangeira %3).";
// No value is available here, so the foreign key and its table are the user's only clue.
inline constexpr std::string_view kForeignMissingNoValue =
    "um valor do registro não existe na tabela a que se refere (chave estrangeira %1 da tabela "
    "%2).";
// The opposite direction: the record can't go because others point at it. %2 and %3 are column and
// value, read together as in ao registro de ID 5.
inline constexpr std::string_view kForeignReferenced =
    "registros da tabela %1 se referem ao registro de %2 %3.";
inline constexpr std::string_view kForeignReferencedNoValue =
    "registros da tabela %1 se referem a um registro apagado.";
// The numbers are reversed in the sentence: the length found is %2 and the column's limit is %1.
inline constexpr std::string_view kTextTooLong =
    "um texto de %2 caracteres não cabe em uma coluna de no máximo %1.";
inline constexpr std::string_view kNumberOutOfRange =
    "um número está fora do intervalo da sua coluna.";
// Covers a number or a text, for refusals that don't say which. kNumberOutOfRange and kTextTooLong
// are to be preferred when that is known.
inline constexpr std::string_view kValueDoesNotFit =
    "um valor não cabe na sua coluna (número grande demais ou texto longo demais).";
inline constexpr std::string_view kConversionFailed =
    "o texto %1 não pôde ser convertido para o tipo da sua coluna.";
// Unlike its neighbours this refusal passes with time, so it advises trying again instead of
// correcting the data.
inline constexpr std::string_view kLockConflict =
    "outro usuário está alterando os mesmos registros (conflito de bloqueio); tente de novo quando "
    "ele terminar.";
// The database works the column out itself, so the file shouldn't supply a value for it.
inline constexpr std::string_view kReadOnlyColumn =
    "uma coluna calculada pelo banco de dados (somente leitura) recebeu um valor.";
// %1 is one of the kPermission words, %2 one of the kObject words and %3 the object's name. The
// pattern has the feminine na, which suits all four object words; a masculine one would need
// another pattern.
inline constexpr std::string_view kNoPermission = "o usuário não tem permissão de %1 na %2 %3.";
inline constexpr std::string_view kConnectionLost = "a conexão com o banco de dados foi perdida.";
// Absent and unopenable are one text because the refusal doesn't tell them apart.
inline constexpr std::string_view kDatabaseFileMissing =
    "o arquivo de banco de dados %1 não existe ou não pode ser aberto.";
// The operating system withholds write access to the file. kReadOnlyDatabase is for a mode stored
// in the database itself, which file permissions don't change and gfix does.
inline constexpr std::string_view kDatabaseFileReadOnly =
    "o arquivo de banco de dados %1 só pode ser lido: o sistema não permite gravar nele. Quem abre "
    "o banco de dados "
    "precisa de permissão de gravação no arquivo.";
inline constexpr std::string_view kReadOnlyDatabase =
    "o banco de dados está no modo somente leitura e não aceita alterações; o administrador pode "
    "voltá-lo ao modo de "
    "leitura e gravação (gfix -mode read_write).";
// %1 is the object and %2 the system's name for the operation. kSystemRefused is used without an
// object, and there the operation is %1.
inline constexpr std::string_view kSystemRefusedObject =
    "o sistema operacional não deixou o banco de dados usar %1 (a operação \"%2\" foi recusada).";
inline constexpr std::string_view kSystemRefused =
    "o sistema operacional recusou uma operação do banco de dados (\"%1\").";
// A user exception raised by a trigger (%1), with its text (%2) and name (%3); or raised where
// no trigger is named.
inline constexpr std::string_view kTriggerRefused = "o gatilho %1 diz: %2 (exceção %3).";
// The exception's own text comes first, as it was written for the user. Note that the name is %2
// here but %3 in the form with a trigger.
inline constexpr std::string_view kExceptionRefused = "%1 (exceção %2).";
inline constexpr std::string_view kLoginRefused = "o banco de dados recusou o usuário ou a senha.";
// The server's answer is the same as for a wrong password, but here none was given, so the text
// tells how to give one. %1 is the settings file.
inline constexpr std::string_view kNoPasswordGiven =
    "o banco de dados recusou o usuário sem senha: nenhuma senha foi informada. Escreva "
    "Password=... na seção [conexao] de %1 (e proteja o arquivo: chmod 600 ZEV.INI) ou defina a "
    "variável de ambiente ISC_PASSWORD.";
// Covers a server that is down and one that declines connections, since both look the same from
// here.
inline constexpr std::string_view kServerUnreachable =
    "não foi possível falar com o servidor %1: ele não responde ou não aceita conexões.";
// The two causes are named together: a file of another kind and one of an unreadable version can't
// be told apart at this point.
inline constexpr std::string_view kNotADatabase =
    "o arquivo %1 não é um banco de dados do Firebird (ou é de uma versão que este Firebird não "
    "abre).";
// An attach that failed for a reason of no words of ours; the engine's text follows as the detail.
// Database=LOCAL where the program has no embedded engine (a client-only kit) and no server here.
inline constexpr std::string_view kNoEngineNoServer =
    "Este Tarvolo não tem o motor do Firebird que abre o banco de dados %1 sem servidor "
    "(Database=LOCAL), e nenhum servidor Firebird deste computador respondeu. Instale e inicie "
    "o servidor Firebird 3 neste computador, ou use o banco de um servidor "
    "(Database=XXservidor:/pasta/do/banco/ no ZEV.INI).";
// The database engine inside the program failed. kServerFailed says the same of a separate server,
// so the user knows where to look.
inline constexpr std::string_view kEngineFailed =
    "o Firebird não conseguiu abrir o banco de dados %1.";
inline constexpr std::string_view kServerFailed = "o servidor não abriu o banco de dados %1.";
// The server's version as it names itself (%2); %1 the database location.
inline constexpr std::string_view kServerTooOld =
    "o servidor de %1 é um Firebird antigo demais (%2): o Tarvolo precisa do Firebird 3 ou mais "
    "novo.";
// A version beyond those listed is refused as unknown. Supporting another one means changing this
// sentence as well as the test.
inline constexpr std::string_view kServerVersionUnknown =
    "o servidor de %1 é de uma versão que o Tarvolo não conhece (%2): o Tarvolo fala com o "
    "Firebird 3, 4 e 5.";
// Firebird 4's: a time zone the server does not know (%1 its name or offset, as written).
inline constexpr std::string_view kUnknownTimeZone =
    "o servidor não conhece o fuso horário %1 (um nome como America/Sao_Paulo ou um deslocamento "
    "de -14:00 a +14:00).";
// A database file of an older (or newer) on-disk structure than the server's: %1 the file, %2
// what it is, %3 what the server opens.
inline constexpr std::string_view kWrongOnDiskStructure =
    "o arquivo %1 é de outra versão do Firebird (estrutura %2; este servidor abre a %3): o "
    "administrador deve convertê-lo com uma cópia e restauração (gbak).";
// The embedded engine takes the file for itself, so it can't share it with a server or a tool that
// has it open. Ending that program, or reaching the database through a server, resolves it.
inline constexpr std::string_view kDatabaseFileInUse =
    "o arquivo de banco de dados %1 está aberto em outro programa deste computador (de outro "
    "usuário, o servidor "
    "Firebird ou uma ferramenta como o isql-fb), e o Firebird só deixa um programa de cada vez "
    "abrir o arquivo "
    "diretamente.";
// Introduces the engine's own text beneath one of the sentences above, where it can't be mistaken
// for the program's words.
inline constexpr std::string_view kDetail = "Detalhe: %1";
// The words of a permission: the operation and the kind of object.
inline constexpr std::string_view kPermissionSelect = "leitura (SELECT)";
// The SQL keyword stays in parentheses for the administrator who has to grant it.
inline constexpr std::string_view kPermissionInsert = "inclusão (INSERT)";
inline constexpr std::string_view kPermissionUpdate = "alteração (UPDATE)";
inline constexpr std::string_view kPermissionDelete = "exclusão (DELETE)";
inline constexpr std::string_view kObjectTable = "tabela";
inline constexpr std::string_view kObjectView = "visão";
inline constexpr std::string_view kObjectColumn = "coluna";
inline constexpr std::string_view kObjectProcedure = "rotina";
// The spaces on both sides are part of the word, because listed() puts it between two items
// without adding any.
inline constexpr std::string_view kAnd = " e ";

// The words of the texts below that name the system's own ways; platform::systemWords() gives the
// running system's. Windows has no manual page: its words point nowhere else.
struct SystemWords {
    // The members are filled by position in the two constants below, so a new one must go in the
    // same place in both.
    std::string_view zevFolder;    // the ZEV folder unless the environment names one
    std::string_view protect;      // the command that leaves ZEV.INI readable by its owner alone
    std::string_view interrupted;  // what interrupts a command
    std::string_view manual;       // after a sentence's last word, before its period
    std::string_view manualAside;  // at the end of a parenthesis
    std::string_view seeManual;    // the help's last line
    std::string_view pipeExample;  // a reader that closes the output before its end
};
// The percent signs here survive: only a percent sign followed by a digit from 1 to 9 is a
// placeholder, and fill() doesn't look at its arguments again.
inline constexpr std::string_view kWindowsProtect =
    "icacls ZEV.INI /inheritance:r /grant:r \"%USERNAME%:F\"";
// Each text already has the spaces or punctuation its place needs: manual begins with a space,
// manualAside with a semicolon, and seeManual ends the line.
inline constexpr SystemWords kPosixWords{"$ZEV_DIR, ou ~/ZEV/",
                                         "chmod 600 ZEV.INI",
                                         "Ctrl+C, o terminal fechado, um kill",
                                         " (man tarvolo)",
                                         "; veja man tarvolo",
                                         "Veja man tarvolo.\n",
                                         "tarvolo export -o - T | head"};
// The folder's percent signs are part of the Windows notation for a variable and pass through
// fill() unchanged when usage() inserts them. The backslashes are doubled for C++ and appear once.
inline constexpr SystemWords kWindowsWords{
    "%ZEV_DIR%, ou C:\\ZEV\\",     kWindowsProtect, "Ctrl+C ou o fechamento da janela", "", "", "",
    "tarvolo export -o - T | more"};

// A ZEV folder made ready (tarvolo init, and the windows' offer). %1 manual, %2 protect.
inline constexpr std::string_view kSettingsTemplate =
    "; Configuração do Tarvolo: a conexão com o banco de dados ZEV%1.\r\n"
    "[conexao]\r\n"
    "; LOCAL: o banco é o arquivo zev.gdb desta pasta, aberto pelo próprio Tarvolo, sem "
    "servidor.\r\n"
    "; Para um servidor, escreva dois caracteres quaisquer, o servidor, dois-pontos e a pasta "
    "do\r\n"
    "; banco terminada pelo separador: Database=XXservidor:/dados/zev/ abre "
    "servidor:/dados/zev/Zev.gdb.\r\n"
    "Database=LOCAL\r\n"
    "; User_Name=sysdba\r\n"
    "; Password=...        com a senha aqui, proteja o arquivo: %2\r\n"
    "; Compressao=1        comprime o tráfego com o servidor (enlaces lentos)\r\n"
    "; EsperaBloqueio=60   segundos que uma importação espera por uma tabela em uso\r\n";
// The installation's region, recorded by the first run; %1 the region's name.
// The windows' status bar then: the region the files use (the note in its tip).
inline constexpr std::string_view kFormatsPanel = "Arquivos: formatos %1";
// Starts with a line break, which sets the new section apart from the text before it. The lines
// end in CR and LF like those of the settings template, so that simple Windows editors show them
// properly.
inline constexpr std::string_view kSettingsRegionTemplate =
    "\r\n[formatos]\r\n"
    "; Formatos regionais de datas e números dos arquivos de tabela, os mesmos em toda execução\r\n"
    "; (janelas, terminal, cron, ssh), qualquer que seja o LANG: pt_BR (31/12/2024, 4,80),\r\n"
    "; en_US (12/31/2024, 4.80), pt_PT, de_DE...\r\n"
    "Regiao=%1\r\n";
// The reports come in pairs, created and kept, because a second run leaves what exists in place
// and has to say so.
inline constexpr std::string_view kInitFolderCreated = "Pasta ZEV criada: %1";
inline constexpr std::string_view kInitRegion =
    "Formatos regionais dos arquivos: %1 (Regiao do ZEV.INI), em toda execução.";
// For an existing settings file without a region. The user is told which lines to add.
inline constexpr std::string_view kInitRegionByHand =
    "O ZEV.INI não diz a região dos arquivos: cada execução usa os formatos do seu ambiente "
    "(LANG). "
    "Para que todas usem os mesmos, acrescente a ele a seção [formatos] com Regiao=%1.";
// Without a region in the environment pt_BR is recorded, and the user is told, since it decides
// how dates and numbers are read from then on.
inline constexpr std::string_view kInitRegionNoLocale =
    "O ambiente não diz a região (LANG): registrada pt_BR; para outra, tarvolo init --regiao NOME "
    "ou Regiao no ZEV.INI.";
inline constexpr std::string_view kInitBadRegion =
    "%1 não é uma região conhecida (use, por exemplo, pt_BR ou en_US).";
// The setting in parentheses is fixed in the text, which fits because a new settings file is made
// with that very value.
inline constexpr std::string_view kInitSettingsCreated = "Configuração criada: %1 (Database=LOCAL)";
inline constexpr std::string_view kInitSettingsKept = "Configuração mantida: %1";
inline constexpr std::string_view kInitDatabaseCreated = "Banco de dados criado, vazio: %1";
// %2 takes the demonstration tables, joined into one argument.
inline constexpr std::string_view kInitDemoCreated =
    "Banco de dados de demonstração criado: %1 (tabelas %2)";
inline constexpr std::string_view kInitDatabaseKept = "Banco de dados mantido: %1";
// What init finds open to the other accounts of the machine; it changes nothing by itself.
inline constexpr std::string_view kInitFolderOpen =
    "Atenção: outras contas deste computador podem entrar na pasta ZEV %1 (modo %2) e ler as "
    "tabelas exportadas que estão nela. Para fechá-la: %3 %1";
// %3 and the second %1 form a command to copy: with chmod 600 as %3 it reads chmod 600 and then
// the database's path. %2 is the mode found. A local database asks for no password, so the file's
// permissions are its only protection.
inline constexpr std::string_view kInitDatabaseOpen =
    "Atenção: outras contas deste computador podem ler ou alterar o banco de dados %1 (modo %2), "
    "e o banco local não pede senha. Para fechá-lo: %3 %1";
// The database belongs to a server here, so there is no file for init to make; this is information
// and not an error.
inline constexpr std::string_view kInitServer =
    "O banco de dados é o do servidor (%1): o Tarvolo não cria bancos em servidores.";
// %1 is a complete sentence with its period, such as a filled kSettingsBadRegion, and the advice
// follows it.
inline constexpr std::string_view kInitBadSettings =
    "O arquivo de configuração já existe e não pode ser usado: %1 Corrija-o, ou apague-o para que "
    "outro seja "
    "criado. Nada foi criado.";
// A request for demonstration data must not cost the user an existing database, so it is refused
// as a whole.
inline constexpr std::string_view kInitDatabaseExists =
    "O banco de dados %1 já existe, e o Tarvolo não o substitui pelo de demonstração. Nada foi "
    "criado.";
// The placeholders appear as %2 and then %1: the settings file is the second argument and the
// server the first.
inline constexpr std::string_view kInitDemoNeedsLocal =
    "O arquivo de configuração %2 indica o servidor %1, e o banco de demonstração só é criado num "
    "banco local "
    "(Database=LOCAL). Nada foi criado.";
inline constexpr std::string_view kInitCannotMakeFolder =
    "Não foi possível criar a pasta ZEV %1: %2.";
// %2 must bring its own period, unlike the reason in kInitCannotMakeFolder just above.
inline constexpr std::string_view kInitDatabaseFailed =
    "Não foi possível criar o banco de dados %1: %2";
// Made for the %2 of the text above: lower case after the colon, and a period at the end.
inline constexpr std::string_view kInitCreateFailed =
    "o Firebird não conseguiu criar o arquivo (o detalhe diz por quê).";
// A missing database at a place the user chose may just mean that a disk isn't mounted. Creating
// an empty one there would hide the real one, so only the database in the program's own folder is
// created.
inline constexpr std::string_view kInitNotFoldersOwn =
    "O arquivo de configuração %2 indica o banco %1 (Database=%3), e o Tarvolo só cria o banco "
    "da própria pasta ZEV (Database=LOCAL): um banco onde a configuração aponta é criado por quem "
    "cuida dele. Corrija a linha Database, ou veja se o disco ou a pasta de rede estão montados. "
    "Nada foi criado.";
// %1 stands between the last word and the period, the position SystemWords::manual is made for.
inline constexpr std::string_view kInitNext =
    "Pronto. Experimente: tarvolo tables; tarvolo export TABELA; tarvolo check TABELA.TXT%1.";
// The windows' offer when a start finds nothing to open, and their box while it waits.
inline constexpr std::string_view kFirstRunOffer =
    "O Tarvolo pode criar agora, na pasta ZEV %1, o arquivo ZEV.INI de um banco local e o banco "
    "zev.gdb: vazio, "
    "ou com as tabelas e os registros de demonstração.\n\n"
    "Para usar o banco de um servidor, escreva em %2 as linhas\n"
    "[conexao]\n"
    "Database=XXservidor:/pasta/do/banco/\n"
    "(o banco é o Zev.gdb dessa pasta%3) e abra o Tarvolo de novo.";
// The shorter offer for when the settings already exist and only the database is absent, so the
// advice on servers isn't repeated.
inline constexpr std::string_view kFirstRunOfferDatabase =
    "O Tarvolo pode criar agora o banco %1: vazio, ou com as tabelas e os registros de "
    "demonstração.";
// The marked letters of the three buttons, D, V and S, differ so that each button has a key of its
// own.
inline constexpr std::string_view kCreateDemoButton = "Criar com &demonstração";
inline constexpr std::string_view kCreateEmptyButton = "Criar banco &vazio";
inline constexpr std::string_view kQuitButton = "&Sair";
// Quotes the button by name. If the caption in kCancelButton changes, this sentence must change
// too.
inline constexpr std::string_view kWaitCancelHint =
    "A janela principal abre assim que o banco for liberado. \"Cancelar\" encerra o Tarvolo sem "
    "abrir nada.";
// What to do when a start finds nothing to open.
inline constexpr std::string_view kHintInit =
    "Para começar com um banco local nesta conta: tarvolo init (banco vazio) ou tarvolo init "
    "--demo (com dados de "
    "demonstração).";
// %2 comes just before the closing parenthesis, the position SystemWords::manualAside is made for.
inline constexpr std::string_view kHintServer =
    "Para usar um servidor, escreva em %1 as linhas [conexao] e "
    "Database=XXservidor:/pasta/do/banco/ (o banco é "
    "Zev.gdb nessa pasta%2).";
// Names the database by its path, since the settings are in order here and only the file has to be
// made.
inline constexpr std::string_view kHintInitDatabase =
    "Para criar o banco %1 vazio: tarvolo init (ou tarvolo init --demo, com dados de "
    "demonstração).";
// Deliberately offers no init: the settings point elsewhere, and there init creates nothing, as
// kInitNotFoldersOwn says.
inline constexpr std::string_view kHintFixLocation =
    "Corrija a linha Database da seção [conexao] de %1: Database=LOCAL (em maiúsculas) para o "
    "banco zev.gdb da pasta ZEV, ou Database=XXservidor:/pasta/do/banco/ para o de um servidor; se "
    "o banco fica num disco ou numa pasta de rede, veja se estão montados. O Tarvolo não cria um "
    "banco onde a configuração aponta.";

// Command line. %1 zevFolder, %2 interrupted, %3 seeManual, %4 pipeExample; a command's own
// help (kUsageExport) %1 pipeExample.
inline constexpr std::string_view kUsage =
    "Uso: tarvolo [COMANDO [OPÇÕES] [ARGUMENTO]]\n"
    "Sem comando, abre as janelas.\n"
    "\n"
    "Comandos:\n"
    "  init [--demo]             cria a pasta ZEV com um ZEV.INI e um banco local vazio\n"
    "                            (--demo: com dados de demonstração; --regiao R: os\n"
    "                            formatos regionais dos arquivos, senão os do ambiente)\n"
    "  tables                    lista as tabelas do banco, uma por linha\n"
    "  export [-o ARQ] TABELA    grava a tabela no arquivo TABELA.TXT da pasta ZEV\n"
    "                            (-o ARQ: no arquivo ARQ; -o -: na saída padrão); várias\n"
    "                            tabelas, ou --todas, lidas num só momento do banco\n"
    "  import [-t TAB] ARQUIVO   substitui os registros da tabela que o nome do arquivo\n"
    "                            indica pelos do arquivo, tudo ou nada (-t TAB: na tabela\n"
    "                            TAB; ARQUIVO -: a entrada padrão); vários arquivos, ou\n"
    "                            uma PASTA, numa só transação\n"
    "  check [-t TAB] ARQUIVO    faz a importação e a desfaz, dizendo o que ela mudaria\n"
    "                            ou o primeiro erro (também vários arquivos ou uma PASTA)\n"
    "  help [COMANDO]            mostra esta ajuda, ou a do comando\n"
    "  --help                    mostra esta ajuda (tarvolo COMANDO --help: a do comando)\n"
    "  --version                 mostra a versão do programa (também -V)\n"
    "\n"
    "Opções dos comandos:\n"
    "  -o, --saida ARQUIVO       export: o arquivo a gravar; - é a saída padrão\n"
    "  -t, --tabela TABELA       import, check: a tabela a carregar\n"
    "  -q, --quieto              sem a linha de progresso\n"
    "      --esvaziar            import, check: um arquivo sem registros pode esvaziar\n"
    "                            a tabela (sem a opção, é recusado)\n"
    "  -h, --help                a ajuda do comando\n"
    "\n"
    "Um ARQUIVO sem pasta que não está na pasta atual é procurado na pasta ZEV.\n"
    "A pasta ZEV é %1; a configuração fica em ZEV.INI nessa pasta.\n"
    "\n"
    "Códigos de saída:\n"
    "  0    feito\n"
    "  1    falhou (o motivo vai para a saída de erros)\n"
    "  2    uso incorreto\n"
    "  3    sem conexão: a configuração, o arquivo do banco ou o servidor\n"
    "  4    dados recusados: o arquivo ou a tabela tem o que não pode ser carregado\n"
    "       ou gravado (nada foi alterado)\n"
    "  5    tabela vazia: nada foi gravado\n"
    "  6    check: a carga esvaziaria uma tabela que tem registros (import pede --esvaziar)\n"
    "  130  interrompido (%2)\n"
    "  141  a saída foi fechada antes do fim (%4)\n"
    "%3";
// Has no placeholders and can be printed as it stands. The modes 700 and 600 it promises must
// match what init really sets.
inline constexpr std::string_view kUsageInit =
    "Uso: tarvolo init [--demo] [--regiao REGIAO]\n"
    "Cria o que falta na pasta ZEV: a pasta, um ZEV.INI com Database=LOCAL e o banco\n"
    "zev.gdb, que o Tarvolo abre sem servidor. Nada que exista é substituído: um ZEV.INI\n"
    "que já existe decide qual é o banco, e um banco que já existe é mantido.\n"
    "A pasta criada é só desta conta (modo 700) e o banco, 600: o banco local não pede\n"
    "senha. Uma pasta ou um banco que outras contas podem abrir é dito, com o chmod que\n"
    "o fecha, e fica como está.\n"
    "O ZEV.INI registra a região (Regiao, em [formatos]) cujos formatos de datas e números\n"
    "toda execução usa nos arquivos, qualquer que seja o LANG: a do ambiente, ou pt_BR\n"
    "quando o ambiente não diz nenhuma.\n"
    "\n"
    "Opções:\n"
    "  --demo             o banco novo vem com as tabelas e os registros de demonstração\n"
    "  --regiao REGIAO    a região a registrar (pt_BR, en_US, pt_PT...)\n"
    "  -h, --help         mostra esta ajuda\n"
    "\n"
    "Códigos de saída: 0 feito, 1 falhou, 2 uso incorreto.\n";
// The exit codes repeat part of the list in kUsage, as do those of the other commands. A new code
// has to be added in each place it applies to.
inline constexpr std::string_view kUsageTables =
    "Uso: tarvolo tables\n"
    "Lista as tabelas do banco, uma por linha.\n"
    "\n"
    "Códigos de saída: 0 feito, 1 falhou, 2 uso incorreto, 3 sem conexão, 130 interrompido.\n";
// The one command help with a placeholder, the example of a reader that stops early, so it must go
// through fill() or a bare %1 would be shown.
inline constexpr std::string_view kUsageExport =
    "Uso: tarvolo export [-q] [-o ARQUIVO] TABELA [TABELA...] | --todas\n"
    "Grava a tabela TABELA (maiúsculas e minúsculas não importam) no arquivo TABELA.TXT\n"
    "da pasta ZEV, num arquivo temporário que só substitui o anterior quando está completo.\n"
    "Uma tabela vazia não grava nada, e o arquivo anterior fica como estava. Várias tabelas\n"
    "(ou todas) são lidas num só momento do banco, e os arquivos só substituem os\n"
    "anteriores quando todos estão completos.\n"
    "\n"
    "Opções:\n"
    "  --todas              grava todas as tabelas do banco\n"
    "  -o, --saida ARQUIVO  grava no arquivo ARQUIVO; com -, na saída padrão (uma tabela)\n"
    "  -q, --quieto         sem a linha de progresso\n"
    "  -h, --help           mostra esta ajuda\n"
    "\n"
    "Um dispositivo ou um FIFO recebe o arquivo completo e continua o que era; um link\n"
    "continua link, e o arquivo a que ele leva é o substituído. Um arquivo substituído\n"
    "mantém o seu modo e o seu grupo.\n"
    "\n"
    "Códigos de saída: 0 feito, 1 falhou, 2 uso incorreto, 3 sem conexão, 4 um valor\n"
    "que o arquivo não pode guardar, 5 tabela vazia (nada foi gravado), 130 interrompido,\n"
    "141 a saída foi fechada antes do fim (%1).\n";
// The rule for finding the table is the name up to the first point, so clientes.2024.txt also
// loads CLIENTES.
inline constexpr std::string_view kUsageImport =
    "Uso: tarvolo import [-q] [--esvaziar] [-t TABELA] ARQUIVO [ARQUIVO...] | PASTA\n"
    "Substitui os registros da tabela pelos do arquivo, numa só transação: se um registro\n"
    "for recusado, a tabela fica como estava. A tabela é o nome do arquivo antes do\n"
    "primeiro ponto (clientes.txt carrega CLIENTES), ou a de -t. Um ARQUIVO sem pasta que\n"
    "não está na pasta atual é procurado na pasta ZEV; - lê a entrada padrão (com -t).\n"
    "Vários arquivos, ou os arquivos .TXT de uma PASTA, são carregados todos numa só\n"
    "transação, na ordem que as referências entre as tabelas pedem: se um registro de\n"
    "qualquer deles for recusado, todas as tabelas ficam como estavam. Um arquivo sem\n"
    "registros (uma cópia cortada, um download interrompido) que esvaziaria uma tabela\n"
    "que tem registros é recusado, a menos que se dê --esvaziar.\n"
    "\n"
    "Opções:\n"
    "  -t, --tabela TABELA  carrega a tabela TABELA, qualquer que seja o nome do arquivo\n"
    "  --esvaziar           um arquivo sem registros esvazia a tabela\n"
    "  -q, --quieto         sem a linha de progresso\n"
    "  -h, --help           mostra esta ajuda\n"
    "\n"
    "Códigos de saída: 0 feito, 1 falhou, 2 uso incorreto, 3 sem conexão, 4 dados\n"
    "recusados (nada foi alterado), 130 interrompido.\n";
// Code 6 exists only here: check ends with it where import would refuse with a code for rejected
// data, so a script can tell an emptying load from a bad file.
inline constexpr std::string_view kUsageCheck =
    "Uso: tarvolo check [-q] [--esvaziar] [-t TABELA] ARQUIVO [ARQUIVO...] | PASTA\n"
    "Faz a importação inteira e a desfaz: diz quantos registros ficariam sem alteração,\n"
    "seriam alterados, incluídos e excluídos, o que as regras do banco fariam em outras\n"
    "tabelas, ou o primeiro erro com a linha e a coluna. O ARQUIVO e a tabela são os da\n"
    "importação (tarvolo import --help). Uma carga que esvaziaria uma tabela que tem\n"
    "registros é dita, e sai com o código 6, a menos que se dê --esvaziar.\n"
    "\n"
    "Opções:\n"
    "  -t, --tabela TABELA  confere a carga na tabela TABELA\n"
    "  --esvaziar           a carga pode esvaziar a tabela, como import --esvaziar\n"
    "  -q, --quieto         sem a linha de progresso\n"
    "  -h, --help           mostra esta ajuda\n"
    "\n"
    "Códigos de saída: 0 o arquivo carregaria, 1 falhou, 2 uso incorreto, 3 sem conexão,\n"
    "4 dados recusados, 6 a carga esvaziaria uma tabela que tem registros, 130\n"
    "interrompido.\n";
inline constexpr std::string_view kUnknownCommand = "Comando desconhecido: %1";
// The command comes first and the option second, because the same option may be valid for another
// command.
inline constexpr std::string_view kUnknownOption = "Opção desconhecida para %1: %2";
// %2 takes one of the three kOptionValue texts below, which have their article and no period.
inline constexpr std::string_view kOptionNeedsValue = "A opção %1 pede %2.";
inline constexpr std::string_view kOptionValueFile = "o nome de um arquivo (- é a saída padrão)";
inline constexpr std::string_view kOptionValueTable = "o nome de uma tabela";
inline constexpr std::string_view kOptionValueRegion = "o nome de uma região (pt_BR, en_US...)";
// A repeated option is refused, because choosing one of its two values could write to the wrong
// file or table.
inline constexpr std::string_view kOptionTwice = "A opção %1 foi dada duas vezes.";
inline constexpr std::string_view kMissingTable = "Falta o nome da tabela: tarvolo export TABELA.";
// With several tables, one output file or stream can't hold them all, hence the limit. The next
// two texts apply the same idea to files and folders.
inline constexpr std::string_view kOneTableOnly =
    "A opção %1 vale só para uma tabela, não para várias.";
inline constexpr std::string_view kOneFileOnly =
    "A opção %1 vale só para um arquivo, não para vários.";
inline constexpr std::string_view kOneFileNotFolder =
    "A opção %1 vale só para um arquivo, não para uma pasta.";
// All the tables and a list of some contradict each other, so neither is silently preferred.
inline constexpr std::string_view kAllAndNames =
    "Use --todas ou os nomes das tabelas, não os dois.";
// %1 is the command's name, so import and check share the sentence.
inline constexpr std::string_view kMissingFile =
    "Falta o arquivo: tarvolo %1 ARQUIVO (- para a entrada padrão).";
inline constexpr std::string_view kExtraArgument = "Argumento a mais para %1: %2";
// Standard input has no file name to take the table from, so it must be given.
inline constexpr std::string_view kStdinNeedsTable =
    "Para ler a entrada padrão (-), diga qual é a tabela: tarvolo %1 --tabela TABELA -.";
// For a name that has no usable part before its first point, as in .TXT.
inline constexpr std::string_view kNoTableInFileName =
    "O nome do arquivo %1 não indica uma tabela (ela é o nome antes do primeiro ponto, como em "
    "CLIENTES.TXT): "
    "diga qual é com --tabela TABELA.";
// Both places searched are shown with their full paths, so the user can see where the file should
// have been.
inline constexpr std::string_view kFileNotFoundHere =
    "O arquivo %1 não existe: foi procurado na pasta atual (%2) e na pasta ZEV (%3).";
// Stand in for a file's name in messages such as kReadFailed, where the data comes through a
// stream.
inline constexpr std::string_view kStdinName = "(entrada padrão)";
inline constexpr std::string_view kStdoutName = "(saída padrão)";
// The file comes first and the table last, as in the lines that list several exported files.
inline constexpr std::string_view kExportedCount = "%1 (%2 registro(s) da tabela \"%3\")";
inline constexpr std::string_view kExportedTo = "Tabela \"%1\": %2 registro(s) gravado(s) em %3";
// Two endings for one failure: an earlier file survived, or there was none and none was made. The
// caller must know which is true.
inline constexpr std::string_view kNothingWrittenKept =
    "Nada foi gravado: o arquivo %1 ficou como estava.";
inline constexpr std::string_view kNothingWrittenNew =
    "Nada foi gravado: o arquivo %1 não foi criado.";
inline constexpr std::string_view kNothingWrittenStdout = "Nada foi gravado na saída padrão.";
// For a target that isn't a plain file, such as a device, of which it can't be said that it was
// kept or not created.
inline constexpr std::string_view kNothingWrittenTo = "Nada foi gravado em %1.";
// Standard output or a FIFO whose reader stopped reading before the end (exit code 141).
inline constexpr std::string_view kTheStdout = "a saída padrão";
// %1 takes kTheStdout or the name of a FIFO. What the reader already received can't be taken back,
// so the text speaks of a partial delivery and not of nothing written.
inline constexpr std::string_view kOutputClosed =
    "Quem lia %1 parou antes do fim: a tabela %2 foi entregue só em parte.";
inline constexpr std::string_view kInterruptedDelivery =
    "Interrompido: a tabela foi entregue só em parte.";
// Nothing had reached the reader yet, so the stronger statement is possible here. It must not be
// used once the first byte is out.
inline constexpr std::string_view kInterruptedBeforeDelivery = "Interrompido: nada foi entregue.";
// The progress line, on a terminal.
inline constexpr std::string_view kProgressExportingStart = "Exportando: %1 registros";
// Adds the speed, which needs some elapsed time to be worked out; the text before it is for the
// start, when there is none.
inline constexpr std::string_view kProgressExporting = "Exportando: %1 registros, %2 registros/s";
inline constexpr std::string_view kProgressChecking = "Conferindo o arquivo: %1 linhas";
// The form for a known total. The percent sign after %3 stands before a parenthesis and not a
// digit, so fill() prints it: (25%).
inline constexpr std::string_view kProgressCheckingOf =
    "Conferindo o arquivo: %1 de %2 linhas (%3%)";
inline constexpr std::string_view kProgressComparing = "Comparando com a tabela: %1 registros";
inline constexpr std::string_view kProgressLoading = "Gravando na tabela: %1 registros";
// As with the checking line, a percentage is possible only when the number of records is known
// beforehand.
inline constexpr std::string_view kProgressLoadingOf =
    "Gravando na tabela: %1 de %2 registros (%3%)";
// Has no count, because saving is a single step whose progress can't be seen.
inline constexpr std::string_view kProgressSaving = "Salvando os registros no banco...";
// Windows: tarvolo.com, the console's face of the program, when tarvolo.exe beside it does not
// start.
inline constexpr std::string_view kLauncherCannotStart =
    "Não foi possível iniciar o programa %1: %2.";
// Ends with a colon, since the command line help is meant to follow. The next text is for a
// display that is named but can't be opened.
inline constexpr std::string_view kNoDisplay =
    "Nenhuma tela disponível (DISPLAY não definido): as janelas não podem ser abertas. Use a linha "
    "de comando:";
inline constexpr std::string_view kDisplayUnusable =
    "Nenhuma tela disponível (a tela %1 não pôde ser aberta): as janelas não podem ser abertas. "
    "Use a linha de "
    "comando:";

// Error box.
inline constexpr std::string_view kErrorCaption = "Error";
inline constexpr std::string_view kSupport = "Suporte técnico:";
inline constexpr std::string_view kSupportName = "XAVRO LUNDEK";

// "a", "a e b", "a, b e c": names or values listed in a sentence.
inline std::string listed(const std::vector<std::string>& items) {
    std::string out;
    for (std::size_t k = 0; k < items.size(); ++k) {
        // The last item gets kAnd and the earlier ones a comma. For a, b and c the separators are
        // a comma at k = 1 and kAnd at k = 2; one item gets none, and an empty list gives an empty
        // text.
        if (k > 0) out += k + 1 == items.size() ? kAnd : std::string_view(", ");
        out += items[k];
    }
    return out;
}

// Fills %1, %2, … with the arguments in order.
inline std::string fill(std::string_view pattern, std::initializer_list<std::string_view> args) {
    std::string out;
    // Room for short arguments; longer ones make the string grow.
    out.reserve(pattern.size() + 32);
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        // Only one digit is read, so %10 would be %1 followed by a zero, and nine arguments are
        // the most that can be reached. The bounds test comes first and lets a percent sign at the
        // very end pass as text.
        if (c == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            std::size_t k = static_cast<std::size_t>(pattern[i + 1] - '1');
            // A number without an argument is copied as it stands, so a forgotten argument is
            // visible in the message and nothing past the list is read.
            if (k < args.size()) {
                // The argument goes to the output, which isn't scanned again. A table named A%2
                // therefore keeps its name and doesn't pull in the second argument.
                out += *(args.begin() + k);
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

// The texts that name the system's ways, in one system's words.
inline std::string settingsTemplate(const SystemWords& w) {
    // The order must match the template: manual is %1, in its first line, and protect is %2,
    // beside the password.
    return fill(kSettingsTemplate, {w.manual, w.protect});
}
inline std::string usage(const SystemWords& w) {
    // Four members in the order kUsage numbers them. The remaining members serve other texts.
    return fill(kUsage, {w.zevFolder, w.interrupted, w.seeManual, w.pipeExample});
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
// In a label the marked letter leads to the field that belongs to it, not to the label itself.
inline constexpr std::string_view kTablePrompt = "&Informe o Nome da Tabela:";
inline constexpr std::string_view kFilePrompt = "&Arquivo:";
// The letters marked in the prompts and buttons from here to kCancelButton are I, A, G, P, S and
// C. They all differ, so any of them can share a window without two answering to one key.
inline constexpr std::string_view kExportButton = "&Gerar Arquivo";
inline constexpr std::string_view kImportButton = "&Procurar Arquivo";
inline constexpr std::string_view kCloseButton = "&Sair";
inline constexpr std::string_view kExportBanner = "Gerando Para Arquivo Texto...";
inline constexpr std::string_view kImportBanner = "Gerando para o Banco...";
inline constexpr std::string_view kCancelButton = "&Cancelar";
// Once saving has begun the outcome is the database's to decide, so the user is told that
// cancelling no longer works.
inline constexpr std::string_view kSavingBanner =
    "Salvando os registros no banco... já não é possível cancelar.";
// The banner while a stage runs, beside the status bar's count; the export and the import's
// writing keep the banners above.
inline constexpr std::string_view kCheckingBanner = "Conferindo o arquivo...";
inline constexpr std::string_view kComparingBanner = "Comparando a tabela com o arquivo...";
// The counting covers other tables too, because deletes and triggers can reach beyond the one
// loaded.
inline constexpr std::string_view kCountingBanner =
    "Contando o que a carga faria nesta e em outras tabelas...";
// The import is over by now and only the display is being refreshed, so a failure here doesn't
// concern the data.
inline constexpr std::string_view kReloadingBanner = "Lendo a tabela para a grade...";
// From a click on "Cancelar" until the work has really stopped.
inline constexpr std::string_view kCancellingExport =
    "Cancelando... o arquivo anterior será mantido.";
// Speaks of the future: the records are back only when the transaction has been undone.
// kCancelledImport reports it afterwards.
inline constexpr std::string_view kCancellingImport =
    "Cancelando... a tabela volta a ter os registros de antes.";
// The progress bar, where the total is known: done, total, percent.
inline constexpr std::string_view kProgressOf = "%1 de %2 (%3%)";
// A window closed while its operation runs.
inline constexpr std::string_view kCloseWhileRunning =
    "A operação ainda está em andamento. Para fechar a janela, use Cancelar (ou espere o fim da "
    "gravação) e feche "
    "depois.";
// Esc on a window whose grid took a while to fill.
inline constexpr std::string_view kDropGrid =
    "Fechar a janela e descartar a grade? Ler os seus %1 registro(s) levou %2 segundo(s).";
// The program has its own Yes and No, so that they stay in Portuguese whatever language the
// toolkit's standard buttons use.
inline constexpr std::string_view kYesButton = "&Sim";
inline constexpr std::string_view kNoButton = "&Não";
// The import's preview: what a load of the file would do, before anything is replaced.
inline constexpr std::string_view kPreviewHead =
    "O arquivo %1 traz %2 registro(s) para a tabela %3.";
// Introduces the lines below, which have neither capital nor period because they are items of a
// list.
inline constexpr std::string_view kPreviewIfLoaded = "Se ele for carregado:";
inline constexpr std::string_view kPreviewUnchanged = "%1 registro(s) ficam como estão";
inline constexpr std::string_view kPreviewChanged = "%1 registro(s) são alterados";
inline constexpr std::string_view kPreviewAdded = "%1 registro(s) são incluídos";
inline constexpr std::string_view kPreviewRemoved = "%1 registro(s) da tabela são excluídos";
// Without a primary key there is nothing to match old and new records by. The preview can't tell
// unchanged from changed ones and gives the two totals.
inline constexpr std::string_view kPreviewReplaced =
    "A tabela não tem chave primária: os seus %1 registro(s) são todos excluídos e os %2 do "
    "arquivo incluídos.";
// Takes the place of the list when every count of change is zero.
inline constexpr std::string_view kPreviewSame =
    "Nada muda: o arquivo traz os mesmos registros que a tabela já tem.";
inline constexpr std::string_view kPreviewEmpties =
    "Atenção: a tabela %1 ficará vazia. Todos os seus %2 registro(s) serão excluídos.";
// %4 is the share of the first number in the second: 90 of 120 gives 75. The percent sign after it
// is plain text.
inline constexpr std::string_view kPreviewMostRemoved =
    "Atenção: %1 dos %2 registros da tabela %3 (%4%) serão excluídos.";
// Compares the totals before and after, which can be done even for a table without a key. From 500
// to 20 is a warning although no single record is known to be deleted.
inline constexpr std::string_view kPreviewShrinks =
    "Atenção: a tabela %1 passará de %2 para %3 registro(s).";
// The question asks about replacing, and the button that confirms it, kReplaceButton, repeats the
// verb so the choice is clear without reading the whole box.
inline constexpr std::string_view kPreviewQuestion =
    "Substituir os registros da tabela %1 pelos do arquivo?";
inline constexpr std::string_view kReplaceButton = "&Substituir";
// After the load, when it did other than the preview said.
inline constexpr std::string_view kPreviewDiffers =
    "Os números diferem dos da prévia: outro usuário alterou a tabela %1 nesse meio tempo.";
// The preview of a set of files, loaded together.
inline constexpr std::string_view kSetPreviewHead =
    "Os %1 arquivos trazem %2 registro(s) para %1 tabelas, carregadas juntas numa só transação: "
    "tudo ou nada.";
inline constexpr std::string_view kSetPreviewIfLoaded = "Se eles forem carregados:";
// One line for each table, without a period. %3, %4 and %5 divide the %2 records of the file, and
// %6 counts what the table loses.
inline constexpr std::string_view kSetPreviewTable =
    "%1, %2 registro(s) no arquivo: %3 sem alteração, %4 alterado(s), %5 novo(s) e %6 excluído(s)";
inline constexpr std::string_view kSetPreviewTableSame = "%1, %2 registro(s) no arquivo: nada muda";
// For a table without a primary key, as in kPreviewReplaced. The table's old total is %3 and the
// file's is %2.
inline constexpr std::string_view kSetPreviewTableReplaced =
    "%1, %2 registro(s) no arquivo: sem chave primária, os seus %3 registro(s) são todos excluídos "
    "e os do arquivo "
    "incluídos";
// %1 takes the conditional effects, kEffectDeleted and its neighbours, joined in one list.
inline constexpr std::string_view kSetEffects =
    "Em outras tabelas, pelas regras do banco de dados, %1.";
// Gathers the warnings into one sentence, so that a long list of tables can't hide the ones about
// to lose most of their records.
inline constexpr std::string_view kSetPreviewWarned =
    "Atenção: as tabelas %1 ficarão vazias ou perderão a maior parte dos seus registros.";
inline constexpr std::string_view kSetPreviewQuestion =
    "Substituir os registros das %1 tabelas pelos dos arquivos?";
// Other users may write between the preview and the load, so the preview is a forecast. The load
// goes by the table as it finds it.
inline constexpr std::string_view kSetPreviewDiffers =
    "Os números diferem dos da prévia: outro usuário alterou as tabelas %1 nesse meio tempo.";
// The plural of the import's text. All the tables share one transaction, so either all were kept
// or none.
inline constexpr std::string_view kCancelledSetImport =
    "Operação cancelada. Os registros das tabelas foram mantidos.";
inline constexpr std::string_view kCancellingSetImport =
    "Cancelando... as tabelas voltam a ter os registros de antes.";
// A list of tables too long for a box: its first lines, then this; the whole under the details.
inline constexpr std::string_view kMoreTables =
    "… e mais %1 tabela(s): a lista inteira está nos detalhes.";
// The export of several tables, or all, from one moment.
inline constexpr std::string_view kSetButtonName = "Várias tabelas";
// Names the key Alt+V in words. The button shows no marked letter, so the shortcut and this text
// have to be kept in step by hand.
inline constexpr std::string_view kSetButtonHint =
    "Várias tabelas (Alt+V): gerar os arquivos de várias tabelas, ou de todas, lidas de um mesmo "
    "momento do banco "
    "de dados";
inline constexpr std::string_view kSetChoiceCaption = "Gerar Arquivos de Várias Tabelas";
// Promises that the files replace the earlier ones only when all are complete, so no file may be
// put in place before the last has been written.
inline constexpr std::string_view kSetChoicePrompt =
    "Marque as tabelas. Todas são lidas de um mesmo momento do banco de dados, e os arquivos só "
    "tomam o lugar dos "
    "anteriores quando todos estiverem gravados.";
inline constexpr std::string_view kSetChoiceAll = "&Todas as tabelas";
// The count of marked tables and of all, to be refreshed with each mark.
inline constexpr std::string_view kSetChoiceMarked = "Marcadas: %1 de %2.";
inline constexpr std::string_view kSetChoiceRun = "&Gerar Arquivos";
inline constexpr std::string_view kNameTableList = "Tabelas";
// Ends in a colon, with one line for each file to follow.
inline constexpr std::string_view kSetExported =
    "%1 tabela(s), lidas de um mesmo momento do banco de dados:";
inline constexpr std::string_view kCancelledSetExport =
    "Operação cancelada. Os arquivos anteriores foram mantidos.";
// Future tense while the work is still stopping; the text above it is for when it has stopped.
inline constexpr std::string_view kCancellingSetExport =
    "Cancelando... os arquivos anteriores serão mantidos.";
// The import window's file dialog.
inline constexpr std::string_view kTableFilesFilter = "Arquivos de tabela (*.TXT *.txt)";
// The parentheses hold the pattern the Qt file dialog filters by. The entry for tables has the
// extension in both cases, because some file systems tell them apart; a name like x.Txt is found
// through this one.
inline constexpr std::string_view kAllFilesFilter = "Todos os arquivos (*)";
// The grid's context menu.
inline constexpr std::string_view kCopy = "&Copiar";
// Its letter is T because C already belongs to the plain copy in the same menu.
inline constexpr std::string_view kCopyWithTitles = "Copiar com &títulos";
// A logical value as the grid shows it (the file keeps True and False).
inline constexpr std::string_view kTrueShown = "Sim";
inline constexpr std::string_view kFalseShown = "Não";
// What assistive technology calls the parts that have no text of their own.
inline constexpr std::string_view kNameGrid = "Registros da tabela";
// Read aloud and not displayed, so these names have no ampersand, which would only confuse the
// reading.
inline constexpr std::string_view kNameTools = "Ferramentas";
inline constexpr std::string_view kNameStatus = "Barra de status";
inline constexpr std::string_view kNameFormats = "Formatos regionais dos arquivos";
inline constexpr std::string_view kNameTime = "Hora";
inline constexpr std::string_view kNameDate = "Data";
inline constexpr std::string_view kNameCount = "Andamento";
inline constexpr std::string_view kNameProgress = "Progresso";
inline constexpr std::string_view kNameBanner = "Aviso da operação";
// The status bar's count: one row, or any other number of them.
struct Count {
    // Both forms carry %1 and go through fill() alike. Zero takes many, as in 0 registros na
    // grade.
    std::string_view one, many;
};
// While a run goes on, what its count counts at each stage.
inline constexpr Count kCountExporting{"%1 registro gravado no arquivo",
                                       "%1 registros gravados no arquivo"};
// An export of several tables counts the records of all of them together, so the plural is in the
// files and not in the records.
inline constexpr Count kCountExportingSet{"%1 registro gravado nos arquivos",
                                          "%1 registros gravados nos arquivos"};
// Counts lines and not records, since at this stage the file is being read and its lines may still
// be refused.
inline constexpr Count kCountChecking{"%1 linha do arquivo conferida",
                                      "%1 linhas do arquivo conferidas"};
inline constexpr Count kCountComparing{"%1 registro da tabela comparado com o arquivo",
                                       "%1 registros da tabela comparados com o arquivo"};
// For the time before the first delete is counted; after that the next text shows the number.
inline constexpr std::string_view kDeleting = "Apagando os registros anteriores...";
inline constexpr Count kCountDeleting{"%1 registro excluído", "%1 registros excluídos"};
// The same count in the import's preview, whose deletes are undone.
inline constexpr Count kCountWouldDelete{"%1 registro que a carga excluiria",
                                         "%1 registros que a carga excluiria"};
// Conditional like the one above: the preview really writes, but then undoes it, and the status
// bar must not suggest a lasting change.
inline constexpr Count kCountWouldWrite{"%1 registro que a carga gravaria",
                                        "%1 registros que a carga gravaria"};
inline constexpr Count kCountLoading{"%1 registro gravado na tabela",
                                     "%1 registros gravados na tabela"};
// The number is fixed here, since saving covers all the records at once and isn't counted upwards.
inline constexpr Count kCountSaving{"Salvando %1 registro...", "Salvando %1 registros..."};
inline constexpr Count kCountReloading{"%1 registro recarregado", "%1 registros recarregados"};
// Once it ended, what the grid holds.
inline constexpr Count kGridWhole{"%1 registro na grade", "%1 registros na grade"};
// Says plainly that the table has more than the grid shows, lest the count be taken for the
// table's size.
inline constexpr Count kGridPartial{"Grade incompleta: %1 registro, não a tabela inteira",
                                    "Grade incompleta: %1 registros, não a tabela inteira"};
// Under an operation's outcome, when the grid could not be filled (its reload failed).
inline constexpr std::string_view kGridFailed = "A grade não pôde mostrar a tabela: %1";
// The last resort, for a failure that brings no text with it.
inline constexpr std::string_view kUnknownError = "Erro desconhecido.";
// The status clock, in Qt's date and time format syntax.
inline constexpr std::string_view kClockTime = "HH:mm:ss";
// Letters such as d and M stand for parts of the date, so the words between them are quoted;
// without quotes the d of de would turn into the day again. The result reads like terça-feira, 31
// de dezembro de 2024.
inline constexpr std::string_view kClockDate = "dddd', 'dd' de 'MMMM' de 'yyyy";

}  // namespace msg
