-- A wide table with references and several indexes, shaped after TPC-H's LINEITEM: @ROWS@
-- rows of 16 columns, four to an order, each referring to an ORDERS row and a PART row (one
-- part for about 30 lines); a primary key of two columns, an index for each reference and
-- three more. bench/Rows.h makes the same LINEITEM rows value for value.
create table PART (
  P_PARTKEY integer not null primary key,
  P_NAME varchar(55) not null,
  P_MFGR char(25) not null,
  P_BRAND char(10) not null,
  P_TYPE varchar(25) not null,
  P_SIZE integer not null,
  P_CONTAINER char(10) not null,
  P_RETAILPRICE numeric(15,2) not null,
  P_COMMENT varchar(23) not null
);
create table ORDERS (
  O_ORDERKEY integer not null primary key,
  O_CUSTKEY integer not null,
  O_ORDERSTATUS char(1) not null,
  O_TOTALPRICE numeric(15,2) not null,
  O_ORDERDATE date not null,
  O_ORDERPRIORITY char(15) not null,
  O_CLERK char(15) not null,
  O_SHIPPRIORITY integer not null,
  O_COMMENT varchar(79) not null
);
create table LINEITEM (
  L_ORDERKEY integer not null,
  L_PARTKEY integer not null,
  L_SUPPKEY integer not null,
  L_LINENUMBER integer not null,
  L_QUANTITY numeric(15,2) not null,
  L_EXTENDEDPRICE numeric(15,2) not null,
  L_DISCOUNT numeric(15,2) not null,
  L_TAX numeric(15,2) not null,
  L_RETURNFLAG char(1) not null,
  L_LINESTATUS char(1) not null,
  L_SHIPDATE date not null,
  L_COMMITDATE date not null,
  L_RECEIPTDATE date not null,
  L_SHIPINSTRUCT char(25) not null,
  L_SHIPMODE char(10) not null,
  L_COMMENT varchar(44) not null
);
commit;
set term ^;
execute block as
  declare n integer = @ROWS@;
  declare parts integer;
  declare i integer = 0;
  declare p integer;
  declare d integer;
  declare words varchar(200) = 'carefully final deposits detect slyly against the quickly regular ideas; furiously even packages sleep among the pending accounts';
begin
  parts = maxvalue(1, n / 30);
  p = 0;
  while (p < parts) do
  begin
    p = p + 1;
    insert into PART values (:p,
      'part ' || :p || ' ' || trim(decode(mod(:p, 6), 0, 'almond', 1, 'antique', 2, 'aquamarine', 3, 'azure', 4, 'beige', 'bisque')),
      'Manufacturer#' || (1 + mod(:p, 5)), 'Brand#' || (1 + mod(:p, 5)) || (1 + mod(:p / 5, 5)),
      trim(decode(mod(:p, 4), 0, 'STANDARD ANODIZED TIN', 1, 'SMALL PLATED COPPER', 2, 'MEDIUM BURNISHED STEEL', 'LARGE BRUSHED BRASS')),
      1 + mod(:p, 50), decode(mod(:p, 3), 0, 'SM BOX', 1, 'LG CASE', 'MED BAG'),
      (90000 + mod(:p * 13, 100000)) / 100.00, trim(substring(:words from 1 + mod(:p, 30) for 5 + mod(:p, 18))));
  end
  p = 0;
  while (p < (n + 3) / 4) do
  begin
    p = p + 1;
    insert into ORDERS values (:p, 1 + mod(:p * 13, 15000), decode(mod(:p, 3), 0, 'O', 1, 'F', 'P'),
      (mod(cast(:p as bigint) * 7919, 50000000) + 100000) / 100.00, dateadd(mod(:p * 13, 2400) day to date '1992-01-01'),
      decode(mod(:p, 5), 0, '1-URGENT', 1, '2-HIGH', 2, '3-MEDIUM', 3, '4-NOT SPECIFIED', '5-LOW'),
      'Clerk#' || lpad(mod(:p, 1000), 9, '0'), 0, trim(substring(:words from 1 + mod(:p, 30) for 20 + mod(:p, 40))));
  end
  while (i < n) do
  begin
    i = i + 1;
    p = 1 + mod(cast(:i as bigint) * 7919, parts);
    d = mod(:i * 13, 2500);
    insert into LINEITEM values ((:i - 1) / 4 + 1, :p, 1 + mod(:i * 31, 1000), mod(:i - 1, 4) + 1,
      1 + mod(:i, 50), (1 + mod(:i, 50)) * (90000 + mod(:p * 13, 100000)) / 100.00,
      mod(:i, 11) / 100.00, mod(:i, 9) / 100.00,
      decode(mod(:i, 3), 0, 'R', 1, 'A', 'N'), iif(mod(:i, 2) = 0, 'O', 'F'),
      dateadd(:d day to date '1992-01-02'), dateadd(:d + mod(:i, 61) - 30 day to date '1992-01-02'),
      dateadd(:d + 1 + mod(:i, 30) day to date '1992-01-02'),
      decode(mod(:i, 4), 0, 'DELIVER IN PERSON', 1, 'COLLECT COD', 2, 'NONE', 'TAKE BACK RETURN'),
      decode(mod(:i, 7), 0, 'REG AIR', 1, 'AIR', 2, 'RAIL', 3, 'SHIP', 4, 'TRUCK', 5, 'MAIL', 'FOB'),
      trim(substring(:words from 1 + mod(:i * 7, 40) for 10 + mod(:i * 3, 34))));
  end
end^
set term ;^
commit;
alter table LINEITEM add constraint LINEITEM_PK primary key (L_ORDERKEY, L_LINENUMBER);
alter table LINEITEM add constraint LINEITEM_ORDER foreign key (L_ORDERKEY) references ORDERS;
alter table LINEITEM add constraint LINEITEM_PART foreign key (L_PARTKEY) references PART;
create index LINEITEM_SHIPDATE on LINEITEM (L_SHIPDATE);
create index LINEITEM_RECEIPTDATE on LINEITEM (L_RECEIPTDATE);
create index LINEITEM_SUPPKEY on LINEITEM (L_SUPPKEY);
commit;
