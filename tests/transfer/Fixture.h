#pragma once
// A small table of every column type the file carries, with the values that exercise the
// value text rules: trimming, line breaks, nulls, fractions, extremes.

#include <string_view>

namespace fixture {

inline constexpr std::string_view kSchema = R"(
create table TIPOS (
  ID        integer not null primary key,
  PEQUENO   smallint,
  GRANDE    bigint,
  TEXTO     varchar(40),
  FIXO      char(6),
  DATA      date,
  HORA      time,
  MOMENTO   timestamp,
  VALOR     numeric(15,2),
  TAXA      numeric(9,4),
  REAL_     double precision,
  FLUTUA    float,
  LOGICO    boolean,
  NOTAS     blob sub_type text
);
insert into TIPOS values (1, -32768, 9223372036854775807, '  Último café  ', 'ab', '2001-02-03',
  '13:05:09.25', '0005-03-07 00:00:00', -0.05, 12.5, 0.1, 1.5, true,
  'linha 1' || ascii_char(13) || ascii_char(10) || 'linha 2');
insert into TIPOS (ID) values (2);
insert into TIPOS values (3, 7, -1, 'a' || ascii_char(10) || 'b' || ascii_char(13) || 'c', 'xyzxyz', '9999-12-31',
  '00:00:00', '2024-12-31 23:59:59.9999', 1234567890123.45, -0.0001, 1e300, -2.5e-10, false, '');
)";

}  // namespace fixture
