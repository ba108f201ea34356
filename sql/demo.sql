-- The demo ZEV database: a small business system. Run by ./run through isql-fb after
-- it has created the database file.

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
  CLIENTE     integer not null,
  EMISSAO     date not null,
  ENTREGA     timestamp,
  TOTAL       numeric(15,2),
  SITUACAO    char(1) default 'A' check (SITUACAO in ('A', 'F', 'C'))
);

create table ITENS_PEDIDO (
  PEDIDO      integer not null,
  ITEM        smallint not null,
  PRODUTO     integer not null,
  QUANTIDADE  numeric(9,3) not null,
  PRECO       numeric(15,2) not null,
  primary key (PEDIDO, ITEM)
);

create table FORNECEDORES (
  CODIGO      integer not null primary key,
  RAZAO       varchar(60) not null,
  CNPJ        char(14)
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
commit;
