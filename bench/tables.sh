# The benchmark's tables, for bench/run, bench/replace and bench/window. Sourced, not run;
# the caller sets BENCH (this folder), WORK (where databases and ZEV folders go), LOG, and
# ISC_USER / ISC_PASSWORD.
#
#   BENCH     mixed types in NONE (generate.sql), ROWS rows
#   BENCHW    as the users' tables: WIN1252, accented text, two text blobs (generate-benchw.sql),
#             ROWS rows
#   LINEITEM  TPC-H's wide table, references to ORDERS and PART and six indexes
#             (generate-lineitem.sql), 3/5 of ROWS rows
#
#   table_rows TABLE ROWS          the table's rows in a run of ROWS
#   template TABLE N               a database holding the table of N rows, made once; its path
#   template_plain TABLE N         the same with a unique index instead of the primary key, so
#                                  an import empties and fills it
#   lengths TABLE N                the longest value of each text blob column ("51", "142,400")
#   zev CONN TABLE N [plain]       a ZEV folder for CONN (emb, tcp, or a link's lan / vpn, whose
#                                  server is at LINK_HOST) on a fresh copy; prints the location
#   zev_dir CONN TABLE N [plain]   that folder

BENCH_TABLES=(BENCH BENCHW LINEITEM)

table_rows() {
    case "$1" in
        LINEITEM) echo $(($2 * 3 / 5 > 0 ? $2 * 3 / 5 : 1)) ;;
        *) echo "$2" ;;
    esac
}

table_about() {
    case "$1" in
        BENCH) echo "mixed types in character set NONE: text, CHAR, date, timestamp with milliseconds, NUMERIC(15,2), double, smallint, a short text blob, CR LF inside some values, about 10% nulls" ;;
        BENCHW) echo "a table as the users' databases hold them: WIN1252 with accented names and cities, CHAR, date, NUMERIC(15,2), timestamp, two text blobs of 20–142 and 40–400 bytes, about 10% nulls" ;;
        LINEITEM) echo "TPC-H's LINEITEM: 16 columns (integers, NUMERIC(15,2), CHAR, dates, VARCHAR), a primary key of two columns, references to ORDERS and PART (four lines an order, one part for about 30 lines), six indexes" ;;
    esac
}

table_title() {
    case "$1" in
        BENCH) echo "mixed types, NONE" ;;
        BENCHW) echo "the users' kind of table, WIN1252 with text blobs" ;;
        LINEITEM) echo "a wide table with references and indexes (TPC-H)" ;;
    esac
}

table_script() {
    case "$1" in
        BENCH) echo generate.sql ;;
        BENCHW) echo generate-benchw.sql ;;
        LINEITEM) echo generate-lineitem.sql ;;
    esac
}

# The character set the script's text is given to isql in.
table_charset() { [ "$1" = BENCHW ] && echo WIN1252 || echo NONE; }

table_blobs() {
    case "$1" in
        BENCH) echo NOTE ;;
        BENCHW) echo OBS HISTORICO ;;
    esac
}

# The row number (1..n) of a row, as bench/Rows.h counts them, in SQL.
table_rowindex() { [ "$1" = LINEITEM ] && echo "(L_ORDERKEY - 1) * 4 + L_LINENUMBER" || echo ID; }
# The NUMERIC(15,2) column that a changed row holds 1.00 more in (bench/Rows.h, TableRows::changed).
table_changed() {
    case "$1" in
        BENCH) echo AMOUNT ;;
        BENCHW) echo SALDO ;;
        LINEITEM) echo L_EXTENDEDPRICE ;;
    esac
}

template() {  # template TABLE N -> path
    local t=$1 n=$2 file=$WORK/db/$1-$2.fdb script sql cols="" c
    script=$BENCH/$(table_script "$t")
    # Made again when the table's definition changed since.
    if [ ! "$file" -nt "$script" ]; then
        echo "Criando $file ($n linhas de $t)" >&2
        mkdir -p "$WORK/db"
        rm -f "$file.new"
        echo "create database '$file.new' page_size 8192;" | isql-fb -q -b >>"$LOG" 2>&1
        # As a file: isql drops what is not ASCII from its standard input.
        sql=$WORK/db/$t-$n.sql
        sed "s/@ROWS@/$n/g" "$script" | iconv -f UTF-8 -t CP1252 >"$sql"
        isql-fb -q -b -ch "$(table_charset "$t")" -i "$sql" "$file.new" >>"$LOG" 2>&1
        rm -f "$sql"
        for c in $(table_blobs "$t"); do cols+="${cols:+, }max(octet_length($c))"; done
        if [ -n "$cols" ]; then
            printf 'set list on;\nselect %s from %s;\n' "$cols" "$t" | isql-fb -q "$file.new" 2>>"$LOG" |
                awk 'NF == 2 { printf "%s%s", sep, $2; sep = "," } END { print "" }' >"$file.lengths"
        else
            : >"$file.lengths"
        fi
        mv "$file.new" "$file"
    fi
    echo "$file"
}

template_plain() {  # template_plain TABLE N -> path
    local src file=$WORK/db/$1-$2-plain.fdb
    src=$(template "$1" "$2")
    if [ ! "$file" -nt "$src" ] || [ ! "$file" -nt "$BENCH/plain.sql" ]; then
        cp "$src" "$file.new"
        sed "s/@TABLE@/$1/g" "$BENCH/plain.sql" >"$WORK/db/plain-$1.sql"
        isql-fb -q -b -i "$WORK/db/plain-$1.sql" "$file.new" >>"$LOG" 2>&1
        rm -f "$WORK/db/plain-$1.sql"
        mv "$file.new" "$file"
    fi
    echo "$file"
}

lengths() { template "$1" "$2" >/dev/null; cat "$WORK/db/$1-$2.fdb.lengths"; }

# The server's user gets the databases it opens; no folder is opened to everyone.
server_owns() {
    if [ "$(id -u)" -eq 0 ] && id firebird >/dev/null 2>&1; then
        chown firebird:firebird "$1"
    else
        chmod 666 "$1"
    fi
}

zev_dir() { echo "$WORK/zev-$2-$1-$3${4:+-$4}"; }

zev() {  # zev CONN TABLE N [plain]
    local dir src host=localhost
    dir=$(zev_dir "$@")
    if [ "${4:-}" = plain ]; then src=$(template_plain "$2" "$3"); else src=$(template "$2" "$3"); fi
    mkdir -p "$dir"
    case "$1" in lan | vpn) host=$LINK_HOST ;; esac
    if [ "$1" = emb ]; then
        cp "$src" "$dir/zev.gdb"
        printf '[conexao]\nDatabase=LOCAL\n' >"$dir/ZEV.INI"
        echo "$dir/zev.gdb"
    else
        cp "$src" "$dir/Zev.gdb"
        # The server's cache as the program's embedded one (a database's own setting wins over
        # the server's 2,048 pages): like against like, and a table of six indexes loads in
        # seconds instead of minutes, for the floors and the program alike.
        gfix -buffers 8192 "$dir/Zev.gdb" >&2
        server_owns "$dir/Zev.gdb"
        printf '[conexao]\nDatabase=XX%s:%s/\nUser_Name=SYSDBA\nPassword=%s\n' "$host" "$dir" "$ISC_PASSWORD" >"$dir/ZEV.INI"
        chmod 600 "$dir/ZEV.INI"
        echo "$host:$dir/Zev.gdb"
    fi
}
