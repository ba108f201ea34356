-- The BENCH table of @ROWS@ rows, generated inside the engine. About one value in ten of
-- each column but the key is null; some texts carry CR LF; timestamps carry milliseconds.
create table BENCH (
  ID integer not null primary key,
  NAME varchar(60),
  CODE char(10),
  BORN date,
  STAMP timestamp,
  AMOUNT numeric(15,2),
  RATIO double precision,
  SMALL smallint,
  NOTE blob sub_type text
);
commit;
set term ^;
execute block as
  declare i integer = 0;
begin
  while (i < @ROWS@) do
  begin
    i = i + 1;
    insert into BENCH values (
      :i,
      iif(mod(:i, 10) = 1, null, 'Nome ' || :i || iif(mod(:i, 17) = 0, ascii_char(13) || ascii_char(10) || 'linha dois', ' da Silva')),
      iif(mod(:i, 10) = 2, null, 'C' || mod(:i * 7, 100000)),
      iif(mod(:i, 10) = 3, null, dateadd(mod(:i, 40000) day to date '1940-01-01')),
      iif(mod(:i, 10) = 4, null, dateadd(cast(:i as bigint) * 86399 millisecond to timestamp '2001-01-01 00:00:00')),
      iif(mod(:i, 10) = 5, null, (mod(cast(:i as bigint) * 7919, 100000000) - 50000000) / 100.00),
      iif(mod(:i, 10) = 6, null, (:i - 500000) / 7.0e0),
      iif(mod(:i, 10) = 7, null, mod(:i, 65536) - 32768),
      iif(mod(:i, 10) = 8, null, 'Nota ' || :i || ': texto curto do registro' || iif(mod(:i, 23) = 0, ascii_char(13) || ascii_char(10) || 'segunda linha', '')));
  end
end^
set term ;^
commit;
