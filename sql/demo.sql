-- The demo ZEV database: a small business system. `tarvolo init --demo` runs it (the program has
-- it built in) on the database file it creates; isql-fb runs it as well.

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

-- The staff table as an installation on Windows keeps it: text in WIN1252. This script's text
-- is UTF-8, so its literals say so (_UTF8) and the engine stores them in WIN1252.
create table FUNCIONARIOS (
  MATRICULA   integer not null primary key,
  NOME        varchar(60) character set WIN1252 not null,
  CARGO       varchar(40) character set WIN1252,
  CIDADE      varchar(40) character set WIN1252,
  UF          char(2),
  ADMISSAO    date,
  SALARIO     numeric(15,2)
);

commit;

set term ^ ;

execute block as
  declare i integer = 1;
begin
  while (i <= 120) do
  begin
    insert into CLIENTES values (
      :i,
      case mod(:i, 7)
        when 0 then 'Último Cliente ' || :i
        when 1 then 'João da Silva ' || :i
        when 2 then 'Maria Conceição ' || :i
        when 3 then 'Ângela Araújo ' || :i
        when 4 then 'Comércio Souza Ltda ' || :i
        when 5 then 'José Gonçalves ' || :i
        else 'Padaria Pão Quente ' || :i end,
      case mod(:i, 5) when 0 then 'SP' when 1 then 'RJ' when 2 then 'MG' when 3 then 'PR' else null end,
      case when mod(:i, 9) = 0 then null
           else case mod(:i, 5) when 0 then 'São Paulo' when 1 then 'Rio de Janeiro'
                when 2 then 'Belo Horizonte' when 3 then 'Curitiba' else 'Goiânia' end end,
      case when mod(:i, 6) = 0 then null else dateadd(-(7000 + :i * 97) day to date '2026-01-01') end,
      dateadd(:i * 3571 second to timestamp '2024-03-01 08:00:00'),
      case when mod(:i, 8) = 0 then null else (:i * 137) / 4.0 end,
      case mod(:i, 4)
        when 0 then 'Cliente antigo.' || ascii_char(13) || ascii_char(10) || 'Pagamento em dia.'
        when 1 then 'Prefere entrega pela manhã.'
        else null end);
    i = i + 1;
  end

  i = 1;
  while (i <= 60) do
  begin
    insert into PRODUTOS values (
      :i,
      case mod(:i, 4)
        when 0 then 'Café torrado ' || :i || ' 500 g'
        when 1 then 'Açúcar cristal ' || :i
        when 2 then 'Feijão carioca ' || :i
        else 'Óleo de soja ' || :i end,
      case mod(:i, 3) when 0 then 'KG' when 1 then 'UN' else 'CX' end,
      (:i * 389) / 100.0 + 1,
      case when mod(:i, 10) = 0 then null else :i * 0.125 + 1.0 / 3 end,
      mod(:i * 17, 200),
      mod(:i, 6) <> 0);
    i = i + 1;
  end

  i = 1;
  while (i <= 200) do
  begin
    insert into PEDIDOS values (
      :i,
      1 + mod(:i * 7, 120),
      dateadd(:i day to date '2025-06-01'),
      case when mod(:i, 5) = 0 then null
           else dateadd(:i * 86400 + 3723 + mod(:i, 3) * 1800 second to timestamp '2025-06-02 09:00:00') end,
      null,
      case mod(:i, 10) when 0 then 'C' when 1 then 'A' else 'F' end);
    insert into ITENS_PEDIDO values (:i, 1, 1 + mod(:i, 60), 1 + mod(:i, 5), (1 + mod(:i, 60)) * 3.89 + 1);
    if (mod(:i, 2) = 0) then
      insert into ITENS_PEDIDO values (:i, 2, 1 + mod(:i * 3, 60), 0.5 * mod(:i, 7) + 0.25, 9.99);
    i = i + 1;
  end
  update PEDIDOS p set TOTAL = (select sum(QUANTIDADE * PRECO) from ITENS_PEDIDO i where i.PEDIDO = p.NUMERO);
end^

set term ; ^
insert into FUNCIONARIOS values (1, _UTF8 'João Conceição', _UTF8 'Gerente de vendas', _UTF8 'São Paulo', 'SP', date '2015-03-02', 9850.00);
insert into FUNCIONARIOS values (2, _UTF8 'Inês Gonçalves', _UTF8 'Analista fiscal', _UTF8 'Florianópolis', 'SC', date '2017-08-14', 6420.50);
insert into FUNCIONARIOS values (3, _UTF8 'Estêvão Araújo', _UTF8 'Vendedor', _UTF8 'Belém', 'PA', date '2019-01-07', 3180.00);
insert into FUNCIONARIOS values (4, _UTF8 'Mônica Brandão', _UTF8 'Auxiliar de escritório', _UTF8 'Maceió', 'AL', date '2020-06-15', 2450.75);
insert into FUNCIONARIOS values (5, _UTF8 'Cláudio Magalhães', _UTF8 'Motorista', _UTF8 'Goiânia', 'GO', date '2012-11-19', 3320.00);
insert into FUNCIONARIOS values (6, _UTF8 'Letícia Simões', _UTF8 'Contadora', _UTF8 'Brasília', 'DF', date '2016-05-23', 7150.00);
insert into FUNCIONARIOS values (7, _UTF8 'Sebastião Câmara', _UTF8 'Almoxarife', _UTF8 'São Luís', 'MA', date '2018-09-03', 2980.40);
insert into FUNCIONARIOS values (8, _UTF8 'Conceição Ribeirão', _UTF8 'Recepcionista', _UTF8 'Vitória', 'ES', date '2021-02-01', 2210.00);
insert into FUNCIONARIOS values (9, _UTF8 'André Lúcio Peçanha', _UTF8 'Técnico de manutenção', _UTF8 'Niterói', 'RJ', date '2014-04-28', 4075.00);
insert into FUNCIONARIOS values (10, _UTF8 'Lúcia Assunção', _UTF8 'Compradora', _UTF8 'Ribeirão Preto', 'SP', date '2013-07-08', 5630.90);
insert into FUNCIONARIOS values (11, _UTF8 'Joaquim Antônio Sá', _UTF8 'Vendedor', _UTF8 'Jundiaí', 'SP', date '2022-03-21', 3050.00);
insert into FUNCIONARIOS values (12, _UTF8 'Fátima Gusmão', _UTF8 'Coordenadora de logística', _UTF8 'Cuiabá', 'MT', date '2011-10-10', 8240.00);
insert into FUNCIONARIOS values (13, _UTF8 'Ângelo Tavares Júnior', _UTF8 'Estoquista', _UTF8 'Curitiba', 'PR', date '2023-01-16', 2390.00);
insert into FUNCIONARIOS values (14, _UTF8 'Márcia Ferrão', _UTF8 'Analista de crédito', _UTF8 'Aracaju', 'SE', date '2019-08-05', 5120.30);
insert into FUNCIONARIOS values (15, _UTF8 'Raimundo Nonato Guimarães', _UTF8 'Porteiro', _UTF8 'Teresina', 'PI', date '2010-02-22', 2150.00);
insert into FUNCIONARIOS values (16, _UTF8 'Açucena Bastião', _UTF8 'Caixa', _UTF8 'Macapá', 'AP', date '2024-05-06', 2280.00);
commit;
