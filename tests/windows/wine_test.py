#!/usr/bin/env python3
"""The Windows build of the whole program (scripts/windows-full), run under Wine against the
local Firebird server over TCP: the command line on real tables and files, then the windows on
Wine's display under Xvfb, driven by keys as an operator drives them.

With --installer the run has a Wine prefix of its own, new each run, and the installer puts the
program in C:\\Program Files\\Tarvolo\\ silently, as an administrator does; every case then runs the
installed program, and the last one removes it with its uninstaller. Without it the cases run the
folder that --program names. The command line is tarvolo.com, the console's face of the program,
as cmd runs it for `tarvolo`; the windows are tarvolo.exe, as the Start menu starts it. The
database is a fresh one per run on the local server, reached as Database=XX127.0.0.1:/folder/ in
C:\\ZEV\\ZEV.INI. The password comes from TARVOLO_SERVER_PASSWORD (the Firebird client reads
ISC_PASSWORD).

    wine_test.py --program DIR [--installer FILE] --work DIR [--screenshots [FOLDER]] [--only TEXT]
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import traceback
from pathlib import Path

TOP = Path(__file__).resolve().parents[2]
GOLDEN = TOP / "tests" / "golden"
PASSWORD = os.environ.get("TARVOLO_SERVER_PASSWORD", "masterkey")
# Wine takes the Windows regional settings from the Unix locale, which must exist: the two of
# the golden files are compiled into the work folder (LOCPATH), the machine's are left alone.
LOCALES = {"Brazilian": "pt_BR.UTF-8", "UnitedStates": "en_US.UTF-8"}

# Tables besides the every-type fixture: one that another refers to, one named beyond ASCII,
# one long enough that an export is still running when it is interrupted.
SCHEMA = """
create table PEDIDOS (ID integer not null primary key, CLIENTE varchar(30));
create table ITENS (ID integer not null primary key,
  PEDIDO integer not null references PEDIDOS (ID) on delete cascade, PRODUTO varchar(30));
insert into PEDIDOS values (1, 'Ana');
insert into PEDIDOS values (2, 'Bruno');
insert into PEDIDOS values (3, 'Célia');
insert into ITENS values (10, 1, 'café');
insert into ITENS values (20, 2, 'pão');
insert into ITENS values (21, 2, 'leite');
insert into ITENS values (30, 3, 'açúcar');
create table "AÇÃO" (ID integer not null primary key, NOME varchar(30));
insert into "AÇÃO" values (1, 'José');
insert into "AÇÃO" values (2, 'Conceição');
create table NOTAS (ID integer not null primary key, W varchar(30) character set WIN1252,
  U varchar(30) character set UTF8);
insert into NOTAS values (1, _UTF8 'João', _UTF8 'Conceição');
insert into NOTAS values (2, _UTF8 'Ação', _UTF8 'Árvore ő');
create table GRANDE (ID integer not null primary key, TEXTO varchar(200));
set term ^;
execute block as declare i integer = 0; begin
  while (i < 300000) do begin
    insert into GRANDE values (:i, rpad('linha ', 200, 'x')); i = i + 1; end end^
set term ;^
"""


def fixture_schema():
    """The every-type table of the Linux tests, from their own source."""
    text = (TOP / "tests" / "transfer" / "Fixture.h").read_text(encoding="utf-8")
    return re.search(r'R"\((.*)\)"', text, re.S).group(1)


def restore(r, *tables):
    """Puts the tables' rows back as the run created them, so that no case sees another's changes.
    The tables go in the order their references need: those that refer first."""
    inserts = [stmt.strip() for stmt in (fixture_schema() + SCHEMA).split(";")
               if re.match(r"\s*insert into (\S+) ", stmt)]
    sql = "".join(f'delete from {t};\n' for t in tables)
    for t in reversed(tables):
        sql += "".join(stmt + ";\n" for stmt in inserts if stmt.split()[2] == t)
    r.isql(sql + "commit;\n")


class Failure(Exception):
    pass


def folder_bytes(folder):
    """Every file under the folder with its bytes, to tell whether something touched it."""
    if not folder.exists():
        return None
    return {str(p.relative_to(folder)): p.read_bytes() if p.is_file() else None for p in sorted(folder.rglob("*"))}


def check(condition, what):
    if not condition:
        raise Failure(what)


def wait_for(what, probe, seconds=60.0):
    """Polls until probe() gives something true; the bound only keeps a broken run from hanging."""
    end = time.monotonic() + seconds
    while True:
        got = probe()
        if got:
            return got
        if time.monotonic() > end:
            raise Failure("esperou demais: " + what)
        time.sleep(0.2)


class Run:
    def __init__(self, program, work, screenshots, installer=None):
        self.work = Path(work).resolve()
        self.installer = Path(installer).resolve() if installer else None
        if self.installer:
            os.environ["WINEPREFIX"] = str(self.work / "wine")
        self.prefix = Path(os.environ["WINEPREFIX"])
        self.program = (self.prefix / "drive_c" / "Program Files" / "Tarvolo" if self.installer
                        else Path(program).resolve())
        self.exe = self.program / "tarvolo.exe"
        self.console = self.program / "tarvolo.com"
        self.shortcut = self.prefix / "drive_c" / "ProgramData" / "Microsoft" / "Windows" / "Start Menu" / "Programs" / "Tarvolo.lnk"
        self.screenshots = Path(screenshots) if screenshots else None
        self.zev = self.prefix / "drive_c" / "ZEV"
        self.locales = self.work / "locale"
        self.server = Path(tempfile.mkdtemp(prefix="tarvolo-wine-"))
        # The server runs as its own user and must reach the folders.
        os.chmod(self.server, 0o777)
        self.db_folder = self.server / "banco"
        self.display = None
        self.xvfb = None

    # The environment -------------------------------------------------------------------------

    def prepare(self):
        shutil.rmtree(self.work, ignore_errors=True)
        shutil.rmtree(self.prefix / "drive_c" / "Tarvolo sem motor", ignore_errors=True)
        self.locales.mkdir(parents=True)
        for name in LOCALES.values():
            lang, charset = name.split(".")
            subprocess.run(["localedef", "-i", lang, "-f", charset.replace("UTF-8", "UTF-8"),
                            str(self.locales / name)], check=True, capture_output=True)
        self.create_database(self.db_folder, fixture_schema() + SCHEMA)
        self.write_settings()
        if self.installer:
            self.install()

    def install(self):
        """The installer, silently, into the new prefix; what C:\\ZEV\\ holds stays as it was."""
        subprocess.run(["wineboot", "--init"], env=self.env(), capture_output=True, check=True)
        subprocess.run(["wineserver", "-w"], env=self.env())
        before = folder_bytes(self.zev)
        # A new prefix says it is Windows 7, which Qt 6 does not run on: the installer refuses it
        # (exit code 3) and installs nothing. Then it is told to be Windows 10.
        for version, code in (("win7", 3), ("win10", 0)):
            subprocess.run(["wine", "winecfg", "-v", version], env=self.env(), capture_output=True, check=True)
            subprocess.run(["wineserver", "-w"], env=self.env())
            out = subprocess.run(["wine", str(self.installer), "/S"], env=self.env(), capture_output=True, timeout=600)
            subprocess.run(["wineserver", "-w"], env=self.env())
            check(out.returncode == code, f"the installer on {version} ended with {out.returncode}, not {code}")
            if code:
                check(not self.program.exists(), f"the installer refused {version} and still installed {self.program}")
        check(self.exe.is_file() and self.console.is_file(), f"nothing installed in {self.program}")
        check(self.shortcut.is_file(), f"no Start-menu entry {self.shortcut}")
        check(folder_bytes(self.zev) == before, "the installer changed C:\\ZEV\\")

    def create_database(self, folder, schema):
        folder.mkdir()
        os.chmod(folder, 0o777)
        location = f"127.0.0.1:{folder}/Zev.gdb"
        self.isql(f"create database '{location}' user 'SYSDBA' password '{PASSWORD}' page_size 8192;\n"
                  + schema + "\ncommit;\n", database=None)

    def isql(self, sql, database="default"):
        args = ["isql-fb", "-q", "-user", "SYSDBA", "-password", PASSWORD]
        if database == "default":
            args.append(f"127.0.0.1:{self.db_folder}/Zev.gdb")
        elif database:
            args.append(database)
        out = subprocess.run(args, input=sql.encode(), capture_output=True, env=dict(os.environ, LC_ALL="C.UTF-8"))
        if out.returncode != 0 or out.stderr.strip():
            raise Failure("isql-fb: " + out.stderr.decode(errors="replace"))
        return out.stdout.decode()

    def rows(self, sql):
        """The values of one column, one per row, as isql lists them."""
        out = self.isql("set list on;\n" + sql + ";\n")
        return [line.split(None, 1)[1] if len(line.split(None, 1)) > 1 else ""
                for line in out.splitlines() if line.strip()]

    def write_settings(self, text=None, encoding="ascii", folder=None, mode=0o600):
        zev = folder or self.zev
        zev.mkdir(parents=True, exist_ok=True)
        if text is None:
            text = f"[conexao]\r\nDatabase=XX127.0.0.1:{self.db_folder}/\r\nUser_Name=SYSDBA\r\n"
        path = zev / "ZEV.INI"
        path.write_bytes(text.encode(encoding))
        os.chmod(path, mode)

    def env(self, locale="Brazilian", **extra):
        e = dict(os.environ, WINEDEBUG="-all", LOCPATH=str(self.locales), LANG=LOCALES[locale],
                 LC_ALL=LOCALES[locale], ISC_PASSWORD=PASSWORD, TZ="America/Sao_Paulo")
        e.pop("ZEV_DIR", None)
        e.pop("DISPLAY", None)
        # The host's Firebird settings are no business of the Windows engine: a Unix lock
        # folder there makes it refuse its own lock memory.
        e.pop("FIREBIRD_LOCK", None)
        e.pop("FIREBIRD", None)
        for k, v in extra.items():
            if v is None:
                e.pop(k, None)
            else:
                e[k] = v
        return e

    def tarvolo(self, *args, locale="Brazilian", timeout=180, network=True, program=None, **extra):
        """The command line; without `network`, in a network of its own where no server listens.
        Wine's sockets are made by its server, so that one is ended before and after, and the one
        the command starts lives in the command's network. `program` is another folder of it."""
        program = program or self.program
        if not network:
            self.end_wineserver()
        out = subprocess.run([*([] if network else ["unshare", "-n"]), "wine", str(program / "tarvolo.com"), *args],
                             cwd=program, capture_output=True,
                             env=self.env(locale, **extra), timeout=timeout)
        if not network:
            self.end_wineserver()
        return out.returncode, out.stdout.decode("utf-8", "replace"), out.stderr.decode("utf-8", "replace")

    def without_engine(self):
        """A copy of the program without the embedded engine (plugins\\engine12.dll), as where it
        cannot be had: what LOCAL does then."""
        folder = self.prefix / "drive_c" / "Tarvolo sem motor"
        if not folder.exists():
            shutil.copytree(self.program, folder)
            (folder / "plugins" / "engine12.dll").unlink()
        return folder

    def embedded_isql(self, database, sql):
        """SQL on a database file of Wine's drive by the host's embedded engine, with locks of its
        own: only while no Windows program has it open (the two engines lock apart)."""
        lock = self.work / "host-lock"
        lock.mkdir(exist_ok=True)
        out = subprocess.run(["isql-fb", "-q", "-user", "SYSDBA", str(database)], input=sql.encode(),
                             capture_output=True, env=dict(os.environ, LC_ALL="C.UTF-8", FIREBIRD_LOCK=str(lock)))
        if out.returncode != 0 or out.stderr.strip():
            raise Failure("isql-fb: " + out.stderr.decode(errors="replace"))
        return out.stdout.decode()

    def end_wineserver(self):
        subprocess.run(["wineserver", "-k"], env=self.env(), capture_output=True)
        subprocess.run(["wineserver", "-w"], env=self.env(), capture_output=True)

    def temporaries(self, folder=None):
        return sorted(p.name for p in (folder or self.zev).glob("*.tmp"))

    def cleanup(self):
        if self.xvfb:
            self.xvfb.terminate()
            self.xvfb.wait()
        subprocess.run(["wineserver", "-k"], capture_output=True)
        subprocess.run(["rm", "-rf", str(self.server)])


# The cases ------------------------------------------------------------------------------------

CASES = []


def case(name, changes=(), installed=False):
    """A case; `changes` names the tables it changes, restored once it ends however it ends;
    `installed` cases are of the installer's run alone."""
    def register(f):
        CASES.append((name, f, changes, installed))
        return f
    return register


@case("tables lists every table, names beyond ASCII as they are")
def tables(r):
    rc, out, err = r.tarvolo("tables")
    check(rc == 0, f"rc {rc}: {err}")
    names = out.replace("\r\n", "\n").split("\n")
    check(sorted(n for n in names if n) == sorted(["TIPOS", "PEDIDOS", "ITENS", "AÇÃO", "NOTAS", "GRANDE"]), repr(out))


def export_golden(r, locale):
    (r.zev / "TIPOS.TXT").write_bytes(b"an earlier export\r\n")
    rc, out, err = r.tarvolo("export", "TIPOS", locale=locale)
    check(rc == 0, f"rc {rc}: {err}")
    check(out.strip() == 'TIPOS.TXT Gerado com Sucesso em C:\\ZEV (3 registro(s) da tabela "TIPOS")', repr(out))
    got = (r.zev / "TIPOS.TXT").read_bytes()
    check(got == (GOLDEN / f"TIPOS-{locale}.TXT").read_bytes(), f"C:\\ZEV\\TIPOS.TXT differs from TIPOS-{locale}.TXT")
    check(r.temporaries() == [], f"temporaries left: {r.temporaries()}")


for _locale in LOCALES:
    case(f"export writes the golden file byte for byte, {_locale} regional settings")(
        lambda r, locale=_locale: export_golden(r, locale))


@case("import of the golden file gives back the rows the database lost, check first", changes=["TIPOS"])
def import_golden(r):
    r.isql("delete from TIPOS where ID = 2; update TIPOS set TEXTO = 'mudou' where ID = 1; commit;")
    shutil.copy(GOLDEN / "TIPOS-Brazilian.TXT", r.zev / "TIPOS.TXT")
    rc, out, err = r.tarvolo("check", "C:\\ZEV\\TIPOS.TXT")
    check(rc == 0, f"check rc {rc}: {err}")
    check("3 registro(s) no arquivo para a tabela TIPOS: 1 sem alteração, 1 alterado(s), 1 novo(s); "
          "0 registro(s) da tabela seriam excluídos. Nada foi alterado." in out, repr(out))
    check(r.rows("select count(*) from TIPOS") == ["2"], "check changed the table")
    rc, out, err = r.tarvolo("import", "C:\\ZEV\\TIPOS.TXT")
    check(rc == 0, f"import rc {rc}: {err}")
    rc, out, err = r.tarvolo("export", "TIPOS")
    check(rc == 0, f"export rc {rc}: {err}")
    check((r.zev / "TIPOS.TXT").read_bytes() == (GOLDEN / "TIPOS-Brazilian.TXT").read_bytes(),
          "the table after the import does not export to the golden file")


@case("a referenced table loads by key: check counts the cascade, import keeps the other rows",
      changes=["ITENS", "PEDIDOS"])
def referenced(r):
    rc, out, err = r.tarvolo("export", "PEDIDOS")
    check(rc == 0, f"export rc {rc}: {err}")
    lines = (r.zev / "PEDIDOS.TXT").read_bytes().split(b"\r\n")
    kept = [line for line in lines if not line.startswith(b"2|@#&*")]
    check(len(kept) == len(lines) - 1, "row 2 not found in the file")
    (r.zev / "PEDIDOS.TXT").write_bytes(b"\r\n".join(kept))
    rc, out, err = r.tarvolo("check", "C:\\ZEV\\PEDIDOS.TXT")
    check(rc == 0, f"check rc {rc}: {err}")
    check("2 registro(s) no arquivo para a tabela PEDIDOS: 2 sem alteração, 0 alterado(s), 0 novo(s); "
          "1 registro(s) da tabela seriam excluídos. "
          "Pelas regras do banco de dados, 2 registro(s) da tabela ITENS seriam excluídos. Nada foi alterado." in out,
          repr(out))
    rc, out, err = r.tarvolo("import", "C:\\ZEV\\PEDIDOS.TXT")
    check(rc == 0, f"import rc {rc}: {err}")
    check(r.rows("select ID from ITENS order by ID") == ["10", "30"], "ITENS after the import")
    check(r.rows("select CLIENTE from PEDIDOS order by ID") == ["Ana", "Célia"], "PEDIDOS after the import")


def exported(r, table, change):
    """The table's file as the program exports it, with one change."""
    rc, out, err = r.tarvolo("export", table)
    check(rc == 0, f"export rc {rc}: {err}")
    data = (r.zev / f"{table}.TXT").read_bytes()
    changed = change(data)
    check(changed != data, "the change found nothing to change")
    return changed


MESSAGES = [
    # name, arguments, the file to write first (name, its bytes from the run), exit code, what stderr says
    ("missing table", ["export", "NADA"], None, 1, "Tabela \"NADA\" não encontrada no banco de dados."),
    ("a key twice in the file", ["import", "C:\\ZEV\\PEDIDOS.TXT"],
     ("PEDIDOS.TXT", lambda r: exported(r, "PEDIDOS", lambda d: d.replace(b"3|@#&*", b"1|@#&*", 1))), 4,
     "a chave (ID = 1) aparece duas vezes. Nada foi alterado."),
    ("a reference the database refuses", ["import", "C:\\ZEV\\ITENS.TXT"],
     ("ITENS.TXT", lambda r: exported(r, "ITENS", lambda d: d.replace(b"10|@#&*1|@#&*", b"10|@#&*99|@#&*", 1))), 4,
     "Arquivo ITENS.TXT, linha 4"),
    ("not a table file", ["import", "C:\\ZEV\\ITENS.velho.TXT"], ("ITENS.velho.TXT", lambda r: b"nada aqui\r\n"), 4,
     "O arquivo ITENS.velho.TXT não é um arquivo de tabela"),
    ("usage", ["exportar"], None, 2, "Comando desconhecido: exportar"),
]

for _name, _args, _file, _rc, _text in MESSAGES:
    def _message(r, args=_args, file=_file, code=_rc, text=_text):
        if file:
            (r.zev / file[0]).write_bytes(file[1](r))
        before = r.rows("select count(*) from ITENS") + r.rows("select count(*) from PEDIDOS")
        rc, out, err = r.tarvolo(*args)
        check(rc == code, f"rc {rc}, not {code}: {err}")
        check(text in err, f"stderr {err!r} lacks {text!r}")
        check(r.rows("select count(*) from ITENS") + r.rows("select count(*) from PEDIDOS") == before,
              "the database changed")
    case(f"Portuguese message: {_name}")(_message)


@case("no ZEV.INI in C:\\ZEV\\, the default folder: says which file is missing")
def no_settings(r):
    (r.zev / "ZEV.INI").rename(r.zev / "ZEV.INI.away")
    try:
        rc, out, err = r.tarvolo("tables")
    finally:
        (r.zev / "ZEV.INI.away").rename(r.zev / "ZEV.INI")
    check(rc == 3, f"rc {rc}")
    check("O arquivo de configuração C:\\ZEV\\ZEV.INI não existe." in err, repr(err))


NO_ENGINE = "Este Tarvolo não tem o motor do Firebird que abre o banco de dados C:\\LOCAL\\zev.gdb sem servidor"


@case("Database=LOCAL without the embedded engine or a server here: said so, tarvolo init not offered, nothing written")
def local_without_engine(r):
    folder = r.prefix / "drive_c" / "LOCAL"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir()
    zev = dict(ZEV_DIR="C:\\LOCAL\\")
    # (what is in the folder, the command, its exit code)
    for settings, args, code in ((None, ("init", "--demo"), 1), (None, ("init",), 1), (None, ("tables",), 3),
                                 ("[conexao]\r\nDatabase=LOCAL\r\nUser_Name=SYSDBA\r\n", ("tables",), 3)):
        if settings:
            r.write_settings(settings, folder=folder)
            (folder / "zev.gdb").write_bytes(b"")
        before = folder_bytes(folder)
        rc, out, err = r.tarvolo(*args, network=False, program=r.without_engine(), **zev)
        check(rc == code, f"{args}: rc {rc}, not {code}: {err!r}")
        check(NO_ENGINE in err, f"{args}: {err!r}")
        check("tarvolo init" not in err, f"{args} offers tarvolo init: {err!r}")
        check(folder_bytes(folder) == before, f"{args} wrote {sorted(folder_bytes(folder))}")
    # With a server answering on the machine itself, LOCAL goes to it: this one is Linux's, which
    # has no C:\\LOCAL\\, and says so.
    rc, out, err = r.tarvolo("tables", program=r.without_engine(), **zev)
    check(rc == 3 and NO_ENGINE not in err and "C:\\LOCAL\\zev.gdb" in err, f"rc {rc}: {err!r}")
    shutil.rmtree(folder)


EMBEDDED = "C:\\EMBUTIDO\\"
# A key in one of ICU's collations: the engine orders it, and builds its index, by ICU's data.
# Accents and case aside, "ábaco" comes first and "Zé" last; by their bytes, the other way.
ICU_SCHEMA = """
create table NOMES (NOME varchar(20) character set UTF8 not null primary key collate UNICODE_CI_AI, N integer);
insert into NOMES values ('Zé', 1);
insert into NOMES values ('ábaco', 2);
insert into NOMES values ('Bola', 3);
"""
DEMO_TABLES = ["CLIENTES", "FORNECEDORES", "FUNCIONARIOS", "ITENS_PEDIDO", "PEDIDOS", "PRODUTOS"]


def embedded_folder(r):
    return r.prefix / "drive_c" / "EMBUTIDO"


def embedded_file(r):
    """The database file, by whatever case Wine's drive has its name in (the engine writes the
    path as Windows' canonical, upper-case, name)."""
    return next((p for p in embedded_folder(r).glob("*") if p.name.lower() == "zev.gdb"), None)


@case("Database=LOCAL with the embedded engine, no server reachable: init --demo makes C:\\EMBUTIDO\\zev.gdb "
      "in-process, tables lists it")
def local_demo(r):
    folder = embedded_folder(r)
    shutil.rmtree(folder, ignore_errors=True)
    # In a network of its own, where no server listens: the engine is the program's.
    rc, out, err = r.tarvolo("init", "--demo", network=False, ZEV_DIR=EMBEDDED)
    check(rc == 0, f"init --demo rc {rc}: {err!r}")
    check(f"Banco de dados de demonstração criado: {EMBEDDED}zev.gdb" in out, repr(out))
    settings = (folder / "ZEV.INI").read_bytes()
    check(re.search(rb"^Database=LOCAL\r$", settings, re.M), f"ZEV.INI: {settings!r}")
    check(sorted(p.name.lower() for p in folder.iterdir()) == ["zev.gdb", "zev.ini"],
          f"in the folder: {sorted(p.name for p in folder.iterdir())}")
    rc, out, err = r.tarvolo("tables", network=False, ZEV_DIR=EMBEDDED)
    check(rc == 0, f"tables rc {rc}: {err!r}")
    check(out.replace("\r\n", "\n").split() == DEMO_TABLES, repr(out))
    rc, out, err = r.tarvolo("export", "CLIENTES", network=False, ZEV_DIR=EMBEDDED)
    check(rc == 0 and "CLIENTES.TXT Gerado com Sucesso" in out, f"export rc {rc}: {out!r} {err!r}")


def embedded_database(r):
    """C:\\EMBUTIDO\\zev.gdb, the demo made by the program's engine, with the every-type table of the
    Linux tests added by the host's engine; its ZEV.INI without Regiao, so the locale rules."""
    folder = embedded_folder(r)
    if not embedded_file(r):
        rc, out, err = r.tarvolo("init", "--demo", network=False, ZEV_DIR=EMBEDDED)
        check(rc == 0, f"init --demo rc {rc}: {err!r}")
    if "TIPOS" not in r.embedded_isql(embedded_file(r), "show tables;\n"):
        r.embedded_isql(embedded_file(r), fixture_schema() + "\n" + ICU_SCHEMA + "\ncommit;\n")
    r.write_settings("[conexao]\r\nDatabase=LOCAL\r\nUser_Name=SYSDBA\r\n", folder=folder)
    return folder


@case("Database=LOCAL with the embedded engine: export of every type byte for byte the Linux build's golden "
      "files, check and import of the golden file")
def local_golden(r):
    folder = embedded_database(r)
    for locale in LOCALES:
        rc, out, err = r.tarvolo("export", "TIPOS", locale=locale, network=False, ZEV_DIR=EMBEDDED)
        check(rc == 0, f"export rc {rc}: {err!r}")
        check((folder / "TIPOS.TXT").read_bytes() == (GOLDEN / f"TIPOS-{locale}.TXT").read_bytes(),
              f"{EMBEDDED}TIPOS.TXT differs from TIPOS-{locale}.TXT")
    rc, out, err = r.tarvolo("export", "NOMES", network=False, ZEV_DIR=EMBEDDED)
    check(rc == 0, f"export NOMES rc {rc}: {err!r}")
    names = [line.split(b"|@#&*")[0] for line in (folder / "NOMES.TXT").read_bytes().split(b"\r\n") if b"|@#&*" in line]
    check(names[1:] == ["ábaco".encode(), b"Bola", "Zé".encode()], f"NOMES in the order {names}")
    r.embedded_isql(embedded_file(r), "delete from TIPOS where ID = 2; update TIPOS set TEXTO = 'mudou' where ID = 1; commit;")
    shutil.copy(GOLDEN / "TIPOS-Brazilian.TXT", folder / "TIPOS.TXT")
    rc, out, err = r.tarvolo("check", EMBEDDED + "TIPOS.TXT", network=False, ZEV_DIR=EMBEDDED)
    check(rc == 0, f"check rc {rc}: {err!r}")
    check("3 registro(s) no arquivo para a tabela TIPOS: 1 sem alteração, 1 alterado(s), 1 novo(s); "
          "0 registro(s) da tabela seriam excluídos. Nada foi alterado." in out, repr(out))
    rc, out, err = r.tarvolo("import", EMBEDDED + "TIPOS.TXT", network=False, ZEV_DIR=EMBEDDED)
    check(rc == 0, f"import rc {rc}: {err!r}")
    (folder / "TIPOS.TXT").unlink()
    rc, out, err = r.tarvolo("export", "TIPOS", network=False, ZEV_DIR=EMBEDDED)
    check(rc == 0, f"export rc {rc}: {err!r}")
    check((folder / "TIPOS.TXT").read_bytes() == (GOLDEN / "TIPOS-Brazilian.TXT").read_bytes(),
          "the table after the import does not export to the golden file")


# Unix's ways, which a Windows operator cannot follow.
UNIX_WORDS = ["man tarvolo", "chmod", "~/ZEV", "$ZEV_DIR", "kill", "terminal fechado", "HOME", "| head"]
# What the help and the messages say instead, each where it is said.
WINDOWS_WORDS = [
    ("the help", ("--help",), None, ["%ZEV_DIR%, ou C:\\ZEV\\", "130  interrompido (Ctrl+C ou o fechamento da janela)",
                                     "141  a saída foi fechada antes do fim (tarvolo export -o - T | more)"]),
    ("a command's help", ("export", "--help"), None, ["Uso: tarvolo export", "(tarvolo export -o - T | more)."]),
    ("no ZEV.INI", ("tables",), "missing", ["tarvolo init", "Database=XXservidor:/pasta/do/banco/ (o banco é Zev.gdb nessa pasta)."]),
    ("a ZEV.INI others may read", ("tables",), "readable", ['icacls ZEV.INI /inheritance:r /grant:r "%USERNAME%:F"']),
]


@case("the help and the messages in Windows' words: %ZEV_DIR%, C:\\ZEV\\, icacls, the window, no manual page")
def windows_words(r):
    for what, args, settings, expected in WINDOWS_WORDS:
        if settings == "missing":
            (r.zev / "ZEV.INI").rename(r.zev / "ZEV.INI.away")
        elif settings == "readable":
            r.write_settings(f"[conexao]\r\nDatabase=XX127.0.0.1:{r.db_folder}/\r\nPassword=x\r\n", mode=0o644)
        try:
            rc, out, err = r.tarvolo(*args)
        finally:
            if settings == "missing":
                (r.zev / "ZEV.INI.away").rename(r.zev / "ZEV.INI")
            elif settings:
                r.write_settings()
        said = out + err
        for text in expected:
            check(text in said, f"{what}: {text!r} not in {said!r}")
        for word in UNIX_WORDS:
            check(word not in said, f"{what}: {word!r} in {said!r}")


@case("a ZEV.INI holding a password: refused while others may read it, used once it is the owner's")
def password_in_file(r):
    text = f"[conexao]\r\nDatabase=XX127.0.0.1:{r.db_folder}/\r\nUser_Name=SYSDBA\r\nPassword={PASSWORD}\r\n"
    try:
        r.write_settings(text, mode=0o644)
        rc, out, err = r.tarvolo("tables", ISC_PASSWORD=None)
        check(rc == 3 and "icacls ZEV.INI" in err, f"rc {rc}: {err!r}")
        check(PASSWORD not in err + out, "the password was shown")
        r.write_settings(text, mode=0o600)
        rc, out, err = r.tarvolo("tables", ISC_PASSWORD=None)
        check(rc == 0 and "TIPOS" in out, f"rc {rc}: {err!r}")
    finally:
        r.write_settings()


@case("names beyond ASCII: a table, its file, an import by a lower-case name, a ZEV folder", changes=['"AÇÃO"'])
def beyond_ascii(r):
    rc, out, err = r.tarvolo("export", "ação")
    check(rc == 0, f"export rc {rc}: {err}")
    check(out.strip() == 'ação.TXT Gerado com Sucesso em C:\\ZEV (2 registro(s) da tabela "AÇÃO")', repr(out))
    data = (r.zev / "ação.TXT").read_bytes()
    check("Conceição".encode() in data and "José".encode() in data, "the file lost the letters")
    (r.zev / "ação.TXT").write_bytes(data.replace("Conceição".encode(), "Conceição Araújo".encode()))
    rc, out, err = r.tarvolo("import", "C:\\ZEV\\ação.TXT")
    check(rc == 0, f"import rc {rc}: {err}")
    check(r.rows('select NOME from "AÇÃO" order by ID') == ["José", "Conceição Araújo"], "AÇÃO after the import")
    folder = r.prefix / "drive_c" / "Usuários" / "Zé Ação" / "ZEV"
    r.write_settings(folder=folder)
    rc, out, err = r.tarvolo("export", "TIPOS", ZEV_DIR="C:\\Usuários\\Zé Ação\\ZEV")
    check(rc == 0, f"export rc {rc}: {err}")
    check(out.strip() == 'TIPOS.TXT Gerado com Sucesso em C:\\Usuários\\Zé Ação\\ZEV (3 registro(s) da tabela "TIPOS")',
          repr(out))
    check((folder / "TIPOS.TXT").read_bytes() == (GOLDEN / "TIPOS-Brazilian.TXT").read_bytes(), "file in the folder")


def settings_encoding(r, encoding, mark):
    folder = r.server / "produção"
    if not folder.exists():
        r.create_database(folder, "create table SO_AQUI (ID integer);")
    text = f"; configuração\r\n[conexao]\r\nDatabase=XX127.0.0.1:{folder}/\r\nUser_Name=SYSDBA\r\n"
    try:
        (r.zev / "ZEV.INI").write_bytes(mark + text.encode(encoding))
        rc, out, err = r.tarvolo("tables")
        check(rc == 0 and out.split() == ["SO_AQUI"], f"rc {rc}: {out!r} {err!r}")
    finally:
        r.write_settings()


case("ZEV.INI in the ANSI code page (Windows-1252), a folder beyond ASCII")(
    lambda r: settings_encoding(r, "cp1252", b""))
case("ZEV.INI saved as Unicode (UTF-16 with its mark), a folder beyond ASCII")(
    lambda r: settings_encoding(r, "utf-16-le", b"\xff\xfe"))


# Files an operator edits in Notepad and saves. Wine's notepad.exe cannot be told to save from its
# command line, so the bytes are written here as Windows 10 and 11 Notepad writes them for each
# choice of its Save As box: "UTF-8 with BOM" (EF BB BF, then UTF-8), "UTF-16 LE" ("Unicode": FF
# FE, then UTF-16 little endian) and "ANSI" (the code page, Windows-1252 here); the line ends the
# file had (CR LF) are kept, and nothing is added after the last one.
NOTEPAD = {"UTF-8 with BOM": ("utf-8", b"\xef\xbb\xbf"), "UTF-16 LE": ("utf-16-le", b"\xff\xfe"),
           "ANSI": ("cp1252", b"")}


def notepad_text(r):
    """The NOTAS file exported by the program, as Notepad shows it: each column's text in its own
    character set (W in WIN1252, U in UTF-8), so each value reads as the letters it holds."""
    rc, out, err = r.tarvolo("export", "NOTAS")
    check(rc == 0, f"export rc {rc}: {err}")
    lines = (r.zev / "NOTAS.TXT").read_bytes().split(b"\r\n")
    shown = []
    for n, line in enumerate(lines):
        if n < 3 or not line:
            shown.append(line.decode("ascii"))
            continue
        k, w, u, _ = line.split(b"|@#&*")
        shown.append("|@#&*".join([k.decode(), w.decode("cp1252"), u.decode("utf-8"), ""]))
    return "\r\n".join(shown)


def notepad_save(r, text, choice):
    encoding, mark = NOTEPAD[choice]
    (r.zev / "NOTAS.TXT").write_bytes(mark + text.encode(encoding))


def notas(r):
    """Each row's W and U as their letters (the server converts both to UTF-8)."""
    return r.rows("select cast(W as varchar(30) character set UTF8) || ' / ' || U from NOTAS order by ID")


def linux_import(r, file):
    """The Linux build of this tree, on the same database and file, as the same operator."""
    program = TOP / "build" / "tarvolo"
    check(program.is_file(), f"no Linux build at {program} (./test builds it)")
    zev = r.work / "linux-zev"
    zev.mkdir(exist_ok=True)
    (zev / "ZEV.INI").write_text(f"[conexao]\nDatabase=XX127.0.0.1:{r.db_folder}/\nUser_Name=SYSDBA\n")
    os.chmod(zev / "ZEV.INI", 0o600)
    env = dict(os.environ, ZEV_DIR=str(zev), ISC_PASSWORD=PASSWORD, LANG="pt_BR.UTF-8",
               LC_ALL="pt_BR.UTF-8", LOCPATH=str(r.locales))
    out = subprocess.run([str(program), "import", "-q", str(file)], capture_output=True, env=env, timeout=120)
    return out.returncode, out.stderr.decode("utf-8", "replace")


@case("Notepad's UTF-8 with BOM: read as UTF-8 into a WIN1252 and a UTF8 column, check says so, "
      "a letter WIN1252 lacks refused by line and column, the Linux build loads the same", changes=["NOTAS"])
def notepad_utf8(r):
    text = notepad_text(r).replace("João", "João Araújo").replace("\r\n2|@#&*", "\r\n3|@#&*Pé|@#&*Lá|@#&*\r\n2|@#&*")
    notepad_save(r, text, "UTF-8 with BOM")
    saved = (r.zev / "NOTAS.TXT").read_bytes()
    check(saved.startswith(b"\xef\xbb\xbf") and "Araújo".encode() in saved, "the file is not Notepad's UTF-8")
    rc, out, err = r.tarvolo("check", "C:\\ZEV\\NOTAS.TXT")
    check(rc == 0, f"check rc {rc}: {err}")
    check("O arquivo NOTAS.TXT foi lido como UTF-8 (com marca) e convertido" in out + err, repr(out + err))
    check("1 sem alteração, 1 alterado(s), 1 novo(s)" in out, repr(out))
    rc, out, err = r.tarvolo("import", "C:\\ZEV\\NOTAS.TXT")
    check(rc == 0, f"import rc {rc}: {err}")
    check("lido como UTF-8 (com marca)" in out + err, repr(out + err))
    expected = ["João Araújo / Conceição", "Ação / Árvore ő", "Pé / Lá"]
    check(notas(r) == expected, f"NOTAS after the import: {notas(r)}")
    # The table's own export afterwards: its WIN1252 column in its own bytes again.
    rc, out, err = r.tarvolo("export", "NOTAS")
    check(rc == 0 and "Jo\xe3o Ara\xfajo".encode("latin-1") in (r.zev / "NOTAS.TXT").read_bytes(),
          "the export does not write W in WIN1252")

    # A letter WIN1252 has no byte for, in the WIN1252 column of line 5.
    notepad_save(r, text.replace("Pé", "Pő"), "UTF-8 with BOM")
    restore(r, "NOTAS")
    rc, out, err = r.tarvolo("import", "C:\\ZEV\\NOTAS.TXT")
    check(rc == 4, f"import rc {rc}, not 4: {err}")
    check("linha 5, coluna W" in err and "não existe no conjunto de caracteres WIN1252" in err, repr(err))
    check(notas(r) == ["João / Conceição", "Ação / Árvore ő"], "the refused file changed NOTAS")

    # The same Notepad file, loaded by the Linux build: the same rows.
    notepad_save(r, text, "UTF-8 with BOM")
    rc, err = linux_import(r, r.zev / "NOTAS.TXT")
    check(rc == 0, f"Linux import rc {rc}: {err}")
    check(notas(r) == expected, f"NOTAS after the Linux build's import: {notas(r)}")


@case("Notepad's UTF-16 LE and ANSI: read as UTF-16, and as the table's own bytes, where a UTF8 column's "
      "letters are refused by line and column", changes=["NOTAS"])
def notepad_other_saves(r):
    text = notepad_text(r).replace("Ação", "Ação Só")
    notepad_save(r, text, "UTF-16 LE")
    rc, out, err = r.tarvolo("check", "C:\\ZEV\\NOTAS.TXT")
    check(rc == 0 and "foi lido como UTF-16" in out + err, f"check rc {rc}: {out + err!r}")
    rc, out, err = r.tarvolo("import", "C:\\ZEV\\NOTAS.TXT")
    check(rc == 0, f"import rc {rc}: {err}")
    check(notas(r) == ["João / Conceição", "Ação Só / Árvore ő"], f"NOTAS after the UTF-16 import: {notas(r)}")

    # ANSI: the WIN1252 column's bytes are the table's own, and nothing is said of them; the UTF8
    # column's letters became single bytes, which are not its text.
    restore(r, "NOTAS")
    ansi = text.replace("Árvore ő", "Árvore")
    notepad_save(r, ansi, "ANSI")
    rc, out, err = r.tarvolo("import", "C:\\ZEV\\NOTAS.TXT")
    check(rc == 4, f"import rc {rc}, not 4: {err}")
    check("linha 4, coluna U" in err and "parece gravado com um byte por caractere (ANSI)" in err, repr(err))
    check(notas(r) == ["João / Conceição", "Ação / Árvore ő"], "the refused file changed NOTAS")
    notepad_save(r, ansi.replace("Conceição", "Conceicao").replace("Árvore", "Arvore"), "ANSI")
    rc, out, err = r.tarvolo("import", "C:\\ZEV\\NOTAS.TXT")
    check(rc == 0, f"import rc {rc}: {err}")
    check("lido como" not in out + err, repr(out + err))
    check(notas(r) == ["João / Conceicao", "Ação Só / Arvore"], f"NOTAS after the ANSI import: {notas(r)}")


HOLDER = r"""
#include <windows.h>
#include <stdio.h>
/* Holds a file open as a spreadsheet does (others may read, none may delete or replace it)
   until its standard input ends. */
int wmain(int argc, wchar_t** argv) {
    HANDLE h = CreateFileW(argv[1], GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
    if (h == INVALID_HANDLE_VALUE) return 1;
    puts("held");
    fflush(stdout);
    while (getchar() != EOF) {}
    CloseHandle(h);
    return 0;
}
"""


@case("an export over a file another program holds open fails, says so, keeps the file whole")
def held_file(r):
    holder = r.work / "hold.exe"
    if not holder.exists():
        (r.work / "hold.c").write_text(HOLDER)
        subprocess.run(["x86_64-w64-mingw32-gcc-posix", "-municode", "-O2", "-o", str(holder),
                        str(r.work / "hold.c")], check=True)
    earlier = b"the earlier file\r\n"
    (r.zev / "TIPOS.TXT").write_bytes(earlier)
    hold = subprocess.Popen(["wine", str(holder), "C:\\ZEV\\TIPOS.TXT"], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE, env=r.env())
    try:
        check(hold.stdout.readline().strip() == b"held", "the holder did not open the file")
        rc, out, err = r.tarvolo("export", "TIPOS")
        check(rc == 1, f"rc {rc}: {out!r}")
        check("Não foi possível gravar o arquivo C:\\ZEV\\TIPOS.TXT" in err, repr(err))
        check((r.zev / "TIPOS.TXT").read_bytes() == earlier, "the held file changed")
    finally:
        hold.stdin.close()
        hold.wait(timeout=60)
    check(r.temporaries() == [], f"temporaries left: {r.temporaries()}")
    rc, out, err = r.tarvolo("export", "TIPOS")
    check(rc == 0 and (r.zev / "TIPOS.TXT").read_bytes() == (GOLDEN / "TIPOS-Brazilian.TXT").read_bytes(),
          f"the export once the file is free: {rc} {err!r}")


@case("Ctrl+C in a console stops an export, which says the earlier file was kept")
def ctrl_c(r):
    earlier = b"the earlier file\r\n"
    (r.zev / "GRANDE.TXT").write_bytes(earlier)
    session = f"tarvolo-ctrlc-{os.getpid()}"
    log = r.work / "ctrlc.txt"
    script = r.work / "ctrlc.sh"
    env = r.env()
    # The shell leaves the interrupt to the program and writes down how it ended.
    script.write_text("trap '' INT\n" + "".join(f"export {k}='{v}'\n" for k, v in env.items()
                                              if k in ("PATH", "HOME", "WINEPREFIX", "WINEDEBUG", "LOCPATH", "LANG",
                                                       "LC_ALL", "ISC_PASSWORD", "TZ"))
                      + f"wine '{r.console}' export GRANDE 2>'{log}'\necho rc=$? >>'{log}'\nsleep 600\n")
    subprocess.run(["tmux", "kill-session", "-t", session], capture_output=True)
    subprocess.run(["tmux", "new-session", "-d", "-s", session, "-x", "120", "-y", "20", "sh", str(script)],
                   check=True, cwd=r.program)
    try:
        wait_for("the export's temporary file", lambda: r.temporaries(), 120)
        subprocess.run(["tmux", "send-keys", "-t", session, "C-c"], check=True)
        text = wait_for("the interrupted export's end", lambda: log.exists() and "rc=" in log.read_text() and log.read_text(), 120)
    finally:
        subprocess.run(["tmux", "kill-session", "-t", session], capture_output=True)
    check("Interrompido: o arquivo anterior foi mantido." in text and "rc=130" in text, repr(text))
    check((r.zev / "GRANDE.TXT").read_bytes() == earlier, "the earlier file changed")
    check(r.temporaries() == [], f"temporaries left: {r.temporaries()}")


# The windows ------------------------------------------------------------------------------------

def start_display(r):
    read, write = os.pipe()
    r.xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x860x24", "-nolisten", "tcp"],
                              pass_fds=[write], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise Failure("Xvfb did not start")
        number += chunk
    os.close(read)
    r.display = ":" + number.decode().strip()
    # No window manager runs on Xvfb: Wine draws the frames itself, as Windows does.
    subprocess.run(["wine", "reg", "add", "HKCU\\Software\\Wine\\X11 Driver", "/v", "Managed", "/d", "N", "/f"],
                   env=r.env(), capture_output=True, check=True)
    subprocess.run(["wineserver", "-w"], env=r.env())


def xdo(r, *args):
    out = subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=r.display), capture_output=True)
    return out.stdout.decode().split()


def window(r, title, seconds=60):
    """The visible window of that exact title."""
    pattern = "^" + re.escape(title) + "$"
    return wait_for(f"the window {title!r}",
                    lambda: (xdo(r, "search", "--onlyvisible", "--name", pattern) or [None])[-1], seconds)


def another(r, title, than, seconds=60):
    """A visible window of that exact title other than `than`."""
    pattern = "^" + re.escape(title) + "$"
    return wait_for(f"another window {title!r}",
                    lambda: next((w for w in xdo(r, "search", "--onlyvisible", "--name", pattern) if w != than), None),
                    seconds)


def gone(r, title, seconds=60):
    pattern = "^" + re.escape(title) + "$"
    wait_for(f"the window {title!r} to close",
             lambda: not xdo(r, "search", "--onlyvisible", "--name", pattern), seconds)


def shown(r):
    """The program's visible windows."""
    return xdo(r, "search", "--onlyvisible", "--class", r"^tarvolo\.exe$")


def title(r, wid):
    out = subprocess.run(["xdotool", "getwindowname", wid], env=dict(os.environ, DISPLAY=r.display),
                         capture_output=True)
    return out.stdout.decode("utf-8", "replace").rstrip("\n")


def file_dialog(r, before, seconds=60):
    """The file dialog: the program's one new window. It is the system's own dialog, which takes
    its title from the system; Qt passes it the dialog's own, which is empty, and Wine shows it
    so."""
    def probe():
        new = [w for w in shown(r) if w not in before]
        return new[0] if len(new) == 1 and title(r, new[0]) in ("", "Abrir", "Open") else None
    return wait_for("the file dialog", probe, seconds)


def closed(r, wid, what, seconds=60):
    wait_for(f"{what} to close", lambda: wid not in shown(r), seconds)


def focus(r, wid):
    """Gives the window the keyboard, as a click on it would, unless Wine already did."""
    if xdo(r, "getwindowfocus") != [wid]:
        xdo(r, "windowfocus", wid)
    wait_for(f"the keyboard on the window {title(r, wid)!r}", lambda: xdo(r, "getwindowfocus") == [wid], 10)


# The keys come from the keyboard (XTEST) to the window that has it, as an operator's do. Keys
# sent to a window as events instead confused Wine: a Return so sent to the file dialog closed
# it and then answered the two boxes after it, and the next Return typed was lost.
def keys(r, wid, *names):
    focus(r, wid)
    for k in names:
        xdo(r, "key", "--clearmodifiers", k)
        time.sleep(0.3)


def type_text(r, wid, text):
    focus(r, wid)
    xdo(r, "type", "--delay", "60", text)


# Letters beyond ASCII go in through the clipboard: xdotool's keys for them reach Wine shifted
# by one letter. Wine hands the X clipboard to Windows programs and theirs to X.
def clipboard(r):
    """What the X clipboard holds, once its owner says."""
    out = subprocess.run(["xclip", "-out", "-selection", "clipboard", "-target", "UTF8_STRING"],
                         env=dict(os.environ, DISPLAY=r.display), capture_output=True, timeout=30)
    return out.stdout.decode("utf-8", "replace") if out.returncode == 0 else None


def paste(r, wid, text):
    """Pastes text over what the focused box holds, and reads the box back through the clipboard
    (Ctrl+A, Ctrl+C). Wine takes the X clipboard in on its own time, so a Ctrl+V before that
    pastes what it held before; the read back shows it, and the paste is done again."""
    def attempt():
        # xclip holds the clipboard until another program takes it: here the box's Ctrl+C.
        holder = subprocess.Popen(["xclip", "-quiet", "-in", "-selection", "clipboard", "-target", "UTF8_STRING"],
                                  stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  env=dict(os.environ, DISPLAY=r.display))
        try:
            holder.stdin.write(text.encode())
            holder.stdin.close()
            wait_for("xclip to hold the clipboard", lambda: clipboard(r) == text, 30)
            keys(r, wid, "ctrl+a", "ctrl+v", "ctrl+a", "ctrl+c")
            wait_for("the box to take the clipboard", lambda: holder.poll() is not None, 30)
        finally:
            if holder.poll() is None:
                holder.terminate()
            holder.wait()
        return clipboard(r) == text
    wait_for(f"the box to hold {text!r}", attempt, 120)


def shot(r, wid, name):
    out = r.work / f"{name}.png"
    time.sleep(1.0)  # let Wine finish painting what the last key changed
    # From the screen, so that menus and other windows over it show as they do.
    geometry = subprocess.run(["xwininfo", "-id", wid], env=dict(os.environ, DISPLAY=r.display),
                              capture_output=True, text=True, check=True).stdout
    value = lambda name: int(re.search(name + r":\s+(-?\d+)", geometry).group(1))
    crop = f"{value('Width')}x{value('Height')}+{value('Absolute upper-left X')}+{value('Absolute upper-left Y')}"
    subprocess.run(["import", "-window", "root", "-crop", crop, "+repage", str(out)],
                   env=dict(os.environ, DISPLAY=r.display), check=True)
    if r.screenshots:
        shutil.copy(out, r.screenshots / f"windows-{name}.png")
    return out


@case("the windows: start-up, the export window exporting a table and one named beyond ASCII, "
      "the import window loading a file, the error box",
      changes=["ITENS", "PEDIDOS"])
def windows(r):
    start_display(r)
    earlier = b"the earlier file\r\n"
    (r.zev / "PEDIDOS.TXT").write_bytes(earlier)
    (r.zev / "ação.TXT").unlink(missing_ok=True)
    # A user who has not used the program: no folder or window place remembered from a run before.
    subprocess.run(["wine", "reg", "delete", "HKCU\\Software\\Tarvolo", "/f"], env=r.env(), capture_output=True)
    program = subprocess.Popen(["wine", str(r.exe)], cwd=r.program, env=r.env(DISPLAY=r.display),
                               stdout=subprocess.DEVNULL, stderr=open(r.work / "windows-stderr.txt", "wb"))
    try:
        main = window(r, "Gerar Arquivo Texto")
        keys(r, main, "alt+g")
        shot(r, main, "main-window")
        keys(r, main, "g")
        export = window(r, "Gera Arquivo TXT")
        # The name box has the focus.
        type_text(r, export, "PEDIDOS")
        keys(r, export, "Return")
        notice = window(r, "Tarvolo")
        shot(r, notice, "export-notice")
        check((r.zev / "PEDIDOS.TXT").read_bytes() != earlier, "the export window did not replace PEDIDOS.TXT")
        keys(r, notice, "Return")
        gone(r, "Tarvolo")
        shot(r, export, "export-window")
        # A name beyond ASCII, in lower case: the table AÇÃO, into the file named as typed, the
        # same file as the command line writes. The notice is read as its Ctrl+C copies it.
        paste(r, export, "ação")
        keys(r, export, "Return")
        notice = window(r, "Tarvolo")
        keys(r, notice, "ctrl+c")
        said = wait_for("the notice on the clipboard", lambda: "Gerado" in (clipboard(r) or "") and clipboard(r))
        parts = said.replace("\r\n", "\n").split("---------------------------\n")
        check(len(parts) > 2 and parts[2].strip() == "ação.TXT Gerado com Sucesso em C:\\ZEV", repr(said))
        check((r.zev / "ação.TXT").exists(), "no ação.TXT in C:\\ZEV")
        data = (r.zev / "ação.TXT").read_bytes()
        check("Conceição".encode() in data and "José".encode() in data, "ação.TXT lost the letters")
        rc, out, err = r.tarvolo("export", "ação")
        check(rc == 0 and (r.zev / "ação.TXT").read_bytes() == data,
              f"ação.TXT from the window differs from the command line's: {rc} {err!r}")
        keys(r, notice, "Return")
        gone(r, "Tarvolo")
        keys(r, export, "alt+s")
        gone(r, "Gera Arquivo TXT")

        # The import window: "Procurar Arquivo" has the focus and opens the file dialog, in
        # C:\ZEV\ (nothing remembered yet), where the bare name finds the file.
        data = (r.zev / "PEDIDOS.TXT").read_bytes()
        (r.zev / "PEDIDOS.TXT").write_bytes(data.replace("Célia".encode(), "Célia Ramos".encode()))
        before = r.rows("select CLIENTE from PEDIDOS order by ID")
        keys(r, main, "alt+g", "p")
        importer = window(r, "Pegar Relatório")
        opened = shown(r)
        keys(r, importer, "space")
        dialog = file_dialog(r, opened)
        type_text(r, dialog, "PEDIDOS.TXT")
        shot(r, dialog, "file-dialog")
        keys(r, dialog, "Return")
        closed(r, dialog, "the file dialog")
        # What the load would do, before anything changes; Enter replaces.
        preview = window(r, "Tarvolo", 120)
        check(r.rows("select CLIENTE from PEDIDOS order by ID") == before,
              "the import window changed PEDIDOS before its preview was answered")
        shot(r, preview, "preview")
        keys(r, preview, "Return")
        notice = another(r, "Tarvolo", preview, 120)
        check(r.rows("select CLIENTE from PEDIDOS order by ID") == ["Ana", "Bruno", "Célia Ramos"],
              "the import window did not load PEDIDOS.TXT")
        keys(r, notice, "Return")
        gone(r, "Tarvolo")
        shot(r, importer, "import-window")

        # A file the database would refuse, chosen by its whole path: the preview finds the key
        # twice, the error box says so (the export window installed it), nothing changed.
        (r.zev / "PEDIDOS.TXT").write_bytes(data.replace(b"3|@#&*", b"1|@#&*", 1))
        keys(r, importer, "alt+p")
        dialog = file_dialog(r, opened)
        type_text(r, dialog, "C:\\ZEV\\PEDIDOS.TXT")
        keys(r, dialog, "Return")
        closed(r, dialog, "the file dialog")
        error = window(r, "Error", 120)
        shot(r, error, "error-box")
        check(r.rows("select CLIENTE from PEDIDOS order by ID") == ["Ana", "Bruno", "Célia Ramos"],
              "the refused import changed PEDIDOS")
        keys(r, error, "Return")
        gone(r, "Error")
        keys(r, importer, "alt+s")
        keys(r, main, "alt+s")
        wait_for("the program to end", lambda: program.poll() is not None, 60)
        check(program.returncode == 0, f"the program ended with {program.returncode}")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


@case("the import window's preview of a file Notepad saved as UTF-8 with BOM says how it was read, "
      "and the load puts the letters right", changes=["NOTAS"])
def notepad_preview(r):
    notepad_save(r, notepad_text(r).replace("João", "João Araújo"), "UTF-8 with BOM")
    if not r.display:
        start_display(r)
    program = subprocess.Popen(["wine", str(r.exe)], cwd=r.program, env=r.env(DISPLAY=r.display),
                               stdout=subprocess.DEVNULL, stderr=open(r.work / "preview-stderr.txt", "wb"))
    try:
        main = window(r, "Gerar Arquivo Texto")
        keys(r, main, "alt+g", "p")
        importer = window(r, "Pegar Relatório")
        opened = shown(r)
        keys(r, importer, "space")
        dialog = file_dialog(r, opened)
        type_text(r, dialog, "C:\\ZEV\\NOTAS.TXT")
        keys(r, dialog, "Return")
        closed(r, dialog, "the file dialog")
        # The preview's text, as its Ctrl+C copies it.
        preview = window(r, "Tarvolo", 120)
        check(notas(r) == ["João / Conceição", "Ação / Árvore ő"], "NOTAS changed before the preview was answered")
        keys(r, preview, "ctrl+c")
        said = wait_for("the preview on the clipboard", lambda: "lido como" in (clipboard(r) or "") and clipboard(r))
        check("O arquivo NOTAS.TXT foi lido como UTF-8 (com marca) e convertido" in said, repr(said))
        keys(r, preview, "Return")
        notice = another(r, "Tarvolo", preview, 120)
        check(notas(r) == ["João Araújo / Conceição", "Ação / Árvore ő"], f"NOTAS after the window's load: {notas(r)}")
        keys(r, notice, "Return")
        gone(r, "Tarvolo")
        keys(r, importer, "alt+s")
        keys(r, main, "alt+s")
        wait_for("the program to end", lambda: program.poll() is not None, 60)
        check(program.returncode == 0, f"the program ended with {program.returncode}")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


@case("the windows' first start without the engine or a server here: the box says so and offers nothing to make")
def first_start_without_engine(r):
    if not r.display:
        start_display(r)
    folder = r.prefix / "drive_c" / "LOCAL"
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir()
    # In a network of its own, with a Wine server of its own there (see Run.tarvolo).
    r.end_wineserver()
    copy = r.without_engine()
    program = subprocess.Popen(["unshare", "-n", "wine", str(copy / "tarvolo.exe")], cwd=copy,
                               env=r.env(DISPLAY=r.display, ZEV_DIR="C:\\LOCAL\\"),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        box = window(r, "Tarvolo", 120)
        keys(r, box, "ctrl+c")
        # Qt's box copies its caption, text and buttons.
        said = wait_for("the box on the clipboard", lambda: NO_ENGINE in (clipboard(r) or "") and clipboard(r))
        check("Criar" not in said and "tarvolo init" not in said, f"the box offers what it cannot make: {said!r}")
        keys(r, box, "Return")
        wait_for("the program to end", lambda: program.poll() is not None, 60)
        check(program.returncode == 1, f"the program ended with {program.returncode}")
        check(not any(folder.iterdir()), f"written: {sorted(p.name for p in folder.iterdir())}")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        r.end_wineserver()
        shutil.rmtree(folder, ignore_errors=True)


@case("the windows' first start with the engine, no server reachable: the default button makes the demo "
      "in-process, the main window opens on it")
def first_start_with_engine(r):
    if not r.display:
        start_display(r)
    folder = r.prefix / "drive_c" / "PRIMEIRO"
    shutil.rmtree(folder, ignore_errors=True)
    r.end_wineserver()
    program = subprocess.Popen(["unshare", "-n", "wine", str(r.exe)], cwd=r.program,
                               env=r.env(DISPLAY=r.display, ZEV_DIR="C:\\PRIMEIRO\\"),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        box = window(r, "Tarvolo", 120)
        keys(r, box, "ctrl+c")
        # Qt's box copies its buttons with their mnemonics' marks.
        said = wait_for("the box on the clipboard",
                        lambda: "Criar com demonstração" in (clipboard(r) or "").replace("&", "") and clipboard(r))
        check("Criar banco vazio" in said.replace("&", ""), f"the box: {said!r}")
        # "Criar com demonstração" is the default button.
        keys(r, box, "Return")
        notice = another(r, "Tarvolo", box, 120)
        keys(r, notice, "ctrl+c")
        made = "Banco de dados de demonstração criado: C:\\PRIMEIRO\\zev.gdb"
        wait_for("the notice on the clipboard", lambda: made in (clipboard(r) or ""))
        keys(r, notice, "Return")
        main = window(r, "Gerar Arquivo Texto", 120)
        check(re.search(rb"^Database=LOCAL\r$", (folder / "ZEV.INI").read_bytes(), re.M), "ZEV.INI without Database=LOCAL")
        check(any(p.name.lower() == "zev.gdb" for p in folder.iterdir()), "no zev.gdb")
        keys(r, main, "alt+s")
        wait_for("the program to end", lambda: program.poll() is not None, 60)
        check(program.returncode == 0, f"the program ended with {program.returncode}")
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()
        r.end_wineserver()
        shutil.rmtree(folder, ignore_errors=True)


# The installation --------------------------------------------------------------------------------

CROSS = "x86_64-w64-mingw32-"
# What each program is: the windows without a console, the command line on one.
PROGRAMS = [("tarvolo.exe", "(Windows GUI)", "Tarvolo: as tabelas do banco ZEV em arquivos texto"),
            ("tarvolo.com", "(Windows CUI)", "Tarvolo na linha de comando (console)")]


# Tools whose output is read, in their own words whatever the locale.
C_LOCALE = {**os.environ, "LC_ALL": "C"}


def resources(path):
    """The program's resources as windres writes them back as a script."""
    out = subprocess.run([CROSS + "windres", "-i", str(path), "-O", "rc"], capture_output=True, env=C_LOCALE)
    check(out.returncode == 0, f"windres did not read {path}: {out.stderr.decode(errors='replace')}")
    # Its strings double their quotes.
    return out.stdout.decode("utf-8", "replace").replace('""', '"')


@case("the installed programs: subsystem, icon, version information and manifest; every file stripped",
      installed=True)
def installed_files(r):
    version = (TOP / "CMakeLists.txt").read_text()
    version = re.search(r"project\(Tarvolo VERSION ([0-9.]+)", version).group(1)
    for name, subsystem, description in PROGRAMS:
        path = r.program / name
        headers = subprocess.run([CROSS + "objdump", "-p", str(path)], capture_output=True, check=True, env=C_LOCALE).stdout.decode()
        check(re.search(r"^Subsystem\s+\S+\s+" + re.escape(subsystem), headers, re.M), f"{name}: not {subsystem}")
        rc = resources(path)
        check(re.search(r"^1 14 /\* RT_GROUP_ICON \*/", rc, re.M), f"{name}: no icon")
        for value in (f'"FileVersion", "{version}"', '"ProductName", "Tarvolo"', f'"OriginalFilename", "{name}"',
                      f'"FileDescription", "{description}"'):
            check(value in rc, f"{name}: the version information lacks {value}")
        check('level="asInvoker"' in rc, f"{name}: no manifest with asInvoker")
        check("8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a" in rc, f"{name}: the manifest does not name Windows 10")
    unstripped = []
    for path in sorted(r.program.rglob("*")):
        if path.suffix.lower() in (".exe", ".com", ".dll"):
            sections = subprocess.run([CROSS + "objdump", "-h", str(path)], capture_output=True, check=True, env=C_LOCALE).stdout.decode()
            if ".debug_" in sections:
                unstripped.append(str(path.relative_to(r.program)))
    check(not unstripped, f"not stripped: {unstripped}")


@case("the uninstaller removes every file the installer put there and its Start-menu entry, keeps C:\\ZEV\\",
      installed=True)
def uninstall(r):
    key = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tarvolo"
    listed = subprocess.run(["wine", "reg", "query", key], env=r.env(), capture_output=True)
    check(listed.returncode == 0 and b"InstallLocation" in listed.stdout, "the installation is not in Apps and Features")
    before = folder_bytes(r.zev)
    check(before, "C:\\ZEV\\ is empty before the uninstaller runs")
    out = subprocess.run(["wine", str(r.program / "uninstall.exe"), "/S"], env=r.env(), capture_output=True, timeout=300)
    # The uninstaller copies itself away and runs from there: its end is the prefix's.
    subprocess.run(["wineserver", "-w"], env=r.env())
    check(out.returncode == 0, f"the uninstaller ended with {out.returncode}")
    check(not r.program.exists(), f"left behind: {sorted(str(p) for p in r.program.rglob('*'))}")
    check(not r.shortcut.exists(), "the Start-menu entry is left")
    listed = subprocess.run(["wine", "reg", "query", key], env=r.env(), capture_output=True)
    check(listed.returncode != 0, "the installation is still in Apps and Features")
    check(folder_bytes(r.zev) == before, "the uninstaller changed C:\\ZEV\\")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--installer", help="install the program with it into a new prefix, and run the installed one")
    parser.add_argument("--screenshots", nargs="?", const=str(TOP / "docs"),
                        help="copy the pictures into this folder as windows-*.png (docs/ if none is named)")
    parser.add_argument("--only", help="run only the cases whose name holds this text")
    args = parser.parse_args()
    r = Run(args.program, args.work, args.screenshots, args.installer)
    passed = failed = 0
    try:
        r.prepare()
        for name, f, changes, installed in CASES:
            if (args.only and args.only not in name) or (installed and not r.installer):
                continue
            start = time.monotonic()
            try:
                try:
                    f(r)
                finally:
                    if changes:
                        restore(r, *changes)
                passed += 1
                print(f"[  OK  ] {name} ({time.monotonic() - start:.1f} s)", flush=True)
            except Exception as e:  # every failure is reported, and the others still run
                failed += 1
                print(f"[FALHOU] {name}: {e}", flush=True)
                if r.display:
                    subprocess.run(["import", "-window", "root", str(r.work / "failure.png")],
                                   env=dict(os.environ, DISPLAY=r.display))
                if not isinstance(e, Failure):
                    traceback.print_exc()
    finally:
        r.cleanup()
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
