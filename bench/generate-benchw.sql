-- The BENCHW table of @ROWS@ rows, generated inside the engine: a table as the users' own
-- databases hold them, in WIN1252 with accented text, and two text blobs, one of 20 to 142
-- bytes and one of 40 to 400. About one value in ten of most columns is null. bench/Rows.h
-- makes the same rows value for value. Run as WIN1252 text (bench/tables.sh converts it and
-- gives it to isql as a file: isql drops what is not ASCII from its standard input).
create table BENCHW (
  ID integer not null primary key,
  NOME varchar(60) character set win1252,
  CIDADE varchar(40) character set win1252,
  UF char(2) character set win1252,
  NASCIMENTO date,
  SALDO numeric(15,2),
  CADASTRO timestamp,
  SITUACAO char(1) character set win1252,
  OBS blob sub_type text character set win1252,
  HISTORICO blob sub_type text character set win1252
);
commit;
set term ^;
execute block as
  declare i integer = 0;
  declare obs varchar(200) character set win1252 = 'Observação: cliente atendido em domicílio; solicitou revisão do cadastro, emissão de segunda via e atualização do endereço de cobrança no próximo mês, após a conferência.';
  declare hist varchar(600) character set win1252 = 'Histórico de atendimento: ligação recebida às nove horas; o cliente informou que não recebeu a fatura de março e pediu a correção do endereço. Após a verificação, constatou-se divergência no número do imóvel. A solicitação foi encaminhada ao setor de cadastro, que confirmou a alteração e a emissão de nova cobrança, sem juros nem multa. O cliente também pediu informações sobre débito automático e recebeu orientação por correio eletrônico. Próximo contato previsto para a primeira quinzena do mês seguinte, após a conferência dos dados.';
begin
  while (i < @ROWS@) do
  begin
    i = i + 1;
    insert into BENCHW values (
      :i,
      iif(mod(:i, 10) = 1, null,
          trim(decode(mod(:i, 8), 0, 'José', 1, 'João', 2, 'Antônio', 3, 'Conceição', 4, 'Inês', 5, 'Sebastião', 6, 'Luíza', 'Márcio')) || ' ' ||
          trim(decode(mod(:i / 8, 8), 0, 'Gonçalves', 1, 'Simões', 2, 'Magalhães', 3, 'Araújo', 4, 'Brandão', 5, 'Falcão', 6, 'Guimarães', 'Assunção')) || ' ' ||
          trim(decode(mod(:i / 64, 8), 0, 'Gonçalves', 1, 'Simões', 2, 'Magalhães', 3, 'Araújo', 4, 'Brandão', 5, 'Falcão', 6, 'Guimarães', 'Assunção'))),
      iif(mod(:i, 10) = 2, null,
          trim(decode(mod(:i * 3, 10), 0, 'São Paulo', 1, 'Ribeirão Preto', 2, 'Florianópolis', 3, 'Maceió', 4, 'Goiânia', 5, 'Belém',
                 6, 'João Pessoa', 7, 'Vitória da Conquista', 8, 'Niterói', 'Itajaí'))),
      trim(decode(mod(:i * 3, 10), 0, 'SP', 1, 'SP', 2, 'SC', 3, 'AL', 4, 'GO', 5, 'PA', 6, 'PB', 7, 'BA', 8, 'RJ', 'SC')),
      iif(mod(:i, 10) = 3, null, dateadd(mod(:i * 7, 25000) day to date '1940-01-01')),
      iif(mod(:i, 10) = 5, null, (mod(cast(:i as bigint) * 7919, 10000000) - 2000000) / 100.00),
      dateadd(cast(:i as bigint) * 61001 millisecond to timestamp '2010-01-01 08:00:00'),
      iif(mod(:i, 7) = 0, 'I', 'A'),
      iif(mod(:i, 10) = 8, null, trim(substring(:obs from 1 for 20 + mod(:i * 37, 123)))),
      iif(mod(:i, 3) = 0, null, trim(substring(:hist from 1 + mod(:i, 50) for 40 + mod(:i * 53, 361)))));
  end
end^
set term ;^
commit;
