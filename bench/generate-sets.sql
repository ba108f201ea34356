-- The demo's related tables (sql/demo.sql) at a business's size, generated inside the engine:
-- @ROWS@ rows in all, clients 5%, products 2%, orders 23%, their items the rest (about three an
-- order), suppliers and staff a few hundred (3 and 4 at the least). The staff refer to their
-- managers (some managers come later in key order). Every order's TOTAL is the sum of its
-- items. Run as WIN1252 text (bench/sets converts it and gives it to isql as a file).
create table CLIENTES (
  CODIGO      integer not null primary key,
  NOME        varchar(60) not null,
  UF          char(2),
  CIDADE      varchar(40),
  NASCIMENTO  date,
  CADASTRO    timestamp,
  LIMITE      numeric(15,2),
  OBSERVACAO  blob sub_type text
);

create table PRODUTOS (
  CODIGO      integer not null primary key,
  DESCRICAO   varchar(80) not null,
  UNIDADE     char(3),
  PRECO       numeric(15,2) not null,
  PESO_KG     double precision,
  ESTOQUE     smallint,
  ATIVO       boolean
);

create table PEDIDOS (
  NUMERO      integer not null primary key,
  CLIENTE     integer not null references CLIENTES (CODIGO),
  EMISSAO     date not null,
  ENTREGA     timestamp,
  TOTAL       numeric(15,2),
  SITUACAO    char(1) default 'A' check (SITUACAO in ('A', 'F', 'C'))
);

create table ITENS_PEDIDO (
  PEDIDO      integer not null references PEDIDOS (NUMERO) on delete cascade,
  ITEM        smallint not null,
  PRODUTO     integer not null references PRODUTOS (CODIGO),
  QUANTIDADE  numeric(9,3) not null,
  PRECO       numeric(15,2) not null,
  primary key (PEDIDO, ITEM)
);

create table FORNECEDORES (
  CODIGO      integer not null primary key,
  RAZAO       varchar(60) not null,
  CNPJ        char(14)
);

create table FUNCIONARIOS (
  MATRICULA   integer not null primary key,
  NOME        varchar(60) character set WIN1252 not null,
  CARGO       varchar(40) character set WIN1252,
  CIDADE      varchar(40) character set WIN1252,
  UF          char(2),
  ADMISSAO    date,
  SALARIO     numeric(15,2),
  GERENTE     integer references FUNCIONARIOS (MATRICULA)
);
commit;

set term ^;
execute block as
  declare n bigint = @ROWS@;
  declare nforn integer;
  declare nfunc integer;
  declare ncli integer;
  declare nprod integer;
  declare nped integer;
  declare nitens bigint;
  declare i integer;
  declare j integer;
  declare k integer;
  declare prod integer;
  declare q numeric(9,3);
  declare pr numeric(15,2);
  declare total numeric(18,5);
begin
  nforn = maxvalue(3, n * 3 / 10000);
  nfunc = maxvalue(4, n * 4 / 10000);
  ncli = maxvalue(1, n * 5 / 100);
  nprod = maxvalue(1, n * 2 / 100);
  nped = maxvalue(1, n * 23 / 100);
  nitens = maxvalue(nped, n - nforn - nfunc - ncli - nprod - nped);

  i = 0;
  while (i < ncli) do
  begin
    i = i + 1;
    insert into CLIENTES values (
      :i,
      trim(decode(mod(:i, 7), 0, 'Último Cliente', 1, 'João da Silva', 2, 'Maria Conceição', 3, 'Ângela Araújo',
                  4, 'Comércio Souza Ltda', 5, 'José Gonçalves', 'Padaria Pão Quente')) || ' ' || :i,
      decode(mod(:i, 5), 0, 'SP', 1, 'RJ', 2, 'MG', 3, 'PR', null),
      iif(mod(:i, 9) = 0, null,
          trim(decode(mod(:i, 5), 0, 'São Paulo', 1, 'Rio de Janeiro', 2, 'Belo Horizonte', 3, 'Curitiba', 'Goiânia'))),
      iif(mod(:i, 6) = 0, null, dateadd(-(7000 + mod(:i * 97, 20000)) day to date '2026-01-01')),
      dateadd(cast(:i as bigint) * 3571 second to timestamp '2015-03-01 08:00:00'),
      iif(mod(:i, 8) = 0, null, mod(cast(:i as bigint) * 137, 4000000) / 4.00),
      decode(mod(:i, 4), 0, 'Cliente antigo.' || ascii_char(13) || ascii_char(10) || 'Pagamento em dia.',
                         1, 'Prefere entrega pela manhã.', null));
  end

  i = 0;
  while (i < nprod) do
  begin
    i = i + 1;
    insert into PRODUTOS values (
      :i,
      decode(mod(:i, 4), 0, 'Café torrado ' || :i || ' 500 g', 1, 'Açúcar cristal ' || :i,
                         2, 'Feijão carioca ' || :i, 'Óleo de soja ' || :i),
      decode(mod(:i, 3), 0, 'KG', 1, 'UN', 'CX'),
      mod(cast(:i as bigint) * 389, 100000) / 100.00 + 1,
      iif(mod(:i, 10) = 0, null, mod(:i, 400) * 0.125 + 1.0e0 / 3),
      mod(:i * 17, 200),
      mod(:i, 6) <> 0);
  end

  -- Order i holds the items numbered floor((i-1)·nitens/nped)+1 to floor(i·nitens/nped): its
  -- TOTAL first, from the same values, then the order, then the items.
  i = 0;
  while (i < nped) do
  begin
    i = i + 1;
    k = cast((cast(:i as bigint) * nitens) / nped - (cast(:i - 1 as bigint) * nitens) / nped as integer);
    total = 0;
    j = 0;
    while (j < k) do
    begin
      j = j + 1;
      prod = 1 + mod(cast(:i as bigint) * 7 + :j * 13, nprod);
      q = (1 + mod(:i * 3 + :j, 20)) / 4.000;
      pr = mod(cast(:prod as bigint) * 389, 100000) / 100.00 + 1;
      total = total + q * pr;
    end
    insert into PEDIDOS values (
      :i,
      1 + mod(cast(:i as bigint) * 7, :ncli),
      dateadd(mod(:i, 2500) day to date '2019-01-01'),
      iif(mod(:i, 5) = 0, null,
          dateadd(mod(:i, 2500) * 86400 + 3723 + mod(:i, 3) * 1800 second to timestamp '2019-01-02 09:00:00')),
      iif(:k = 0, null, :total),
      decode(mod(:i, 10), 0, 'C', 1, 'A', 'F'));
    j = 0;
    while (j < k) do
    begin
      j = j + 1;
      prod = 1 + mod(cast(:i as bigint) * 7 + :j * 13, nprod);
      q = (1 + mod(:i * 3 + :j, 20)) / 4.000;
      pr = mod(cast(:prod as bigint) * 389, 100000) / 100.00 + 1;
      insert into ITENS_PEDIDO values (:i, :j, :prod, :q, :pr);
    end
  end

  i = 0;
  while (i < nforn) do
  begin
    i = i + 1;
    insert into FORNECEDORES values (
      :i,
      trim(decode(mod(:i, 5), 0, 'Distribuidora São Jorge', 1, 'Atacadão Irmãos Araújo', 2, 'Laticínios Serra Azul',
                  3, 'Cerealista Paraná', 'Frigorífico Bom Peão')) || ' Ltda ' || :i,
      iif(mod(:i, 11) = 0, null, lpad(mod(cast(:i as bigint) * 7919 * 104729, 100000000000000), 14, '0')));
  end

  -- The last one heads the staff; the others report to one of a lower number, every seventh
  -- to the head (a later row), so the table refers to itself in both directions. The head goes
  -- in first, then the others in key order.
  j = 0;
  while (j < nfunc) do
  begin
    j = j + 1;
    i = iif(j = 1, nfunc, j - 1);
    insert into FUNCIONARIOS values (
      :i,
      trim(decode(mod(:i, 8), 0, 'José', 1, 'João', 2, 'Antônio', 3, 'Conceição', 4, 'Inês', 5, 'Sebastião', 6, 'Luíza', 'Márcio'))
        || ' ' || trim(decode(mod(:i / 8, 8), 0, 'Gonçalves', 1, 'Simões', 2, 'Magalhães', 3, 'Araújo', 4, 'Brandão',
                              5, 'Falcão', 6, 'Guimarães', 'Assunção')) || ' ' || :i,
      trim(decode(mod(:i, 6), 0, 'Vendedor', 1, 'Gerente de vendas', 2, 'Analista fiscal', 3, 'Auxiliar de escritório',
                  4, 'Técnico de manutenção', 'Almoxarife')),
      iif(mod(:i, 10) = 3, null,
          trim(decode(mod(:i * 3, 10), 0, 'São Paulo', 1, 'Ribeirão Preto', 2, 'Florianópolis', 3, 'Maceió', 4, 'Goiânia',
                      5, 'Belém', 6, 'João Pessoa', 7, 'Vitória da Conquista', 8, 'Niterói', 'Itajaí'))),
      trim(decode(mod(:i * 3, 10), 0, 'SP', 1, 'SP', 2, 'SC', 3, 'AL', 4, 'GO', 5, 'PA', 6, 'PB', 7, 'BA', 8, 'RJ', 'SC')),
      dateadd(mod(:i * 37, 6000) day to date '2008-01-01'),
      iif(mod(:i, 13) = 0, null, 1800 + mod(cast(:i as bigint) * 7919, 900000) / 100.00),
      iif(:i = :nfunc, null, iif(:i = 1 or mod(:i, 7) = 0, :nfunc, 1 + (:i - 2) / 5)));
  end
end^
set term ;^
commit;
