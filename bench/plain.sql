-- The table @TABLE@ with a unique index instead of its primary key: the same table, the same
-- index work for every row written, but no key to replace it by: it is emptied and filled.
set term ^;
execute block as
  declare c varchar(63);
  declare i varchar(63);
  declare f varchar(63);
  declare cols varchar(2000) = '';
begin
  select trim(rdb$constraint_name), trim(rdb$index_name) from rdb$relation_constraints
    where rdb$relation_name = '@TABLE@' and rdb$constraint_type = 'PRIMARY KEY' into :c, :i;
  for select trim(rdb$field_name) from rdb$index_segments where rdb$index_name = :i order by rdb$field_position into :f do
    cols = cols || iif(cols = '', '', ', ') || '"' || f || '"';
  execute statement 'alter table "@TABLE@" drop constraint "' || c || '"';
  execute statement 'create unique index "@TABLE@_KEY" on "@TABLE@" (' || cols || ')';
end^
set term ;^
commit;
