# Turns the migration files into one C++ source that carries their texts, so the program holds its
# schema without reading files at run time. Run as a script:
#   cmake -DOUTPUT=<source> -DMIGRATION_FILES=<file>|<file>... -P embed_migrations.cmake
# A file is named <version>_<what it does>.sql; versions must rise strictly in name order.

string(REPLACE "|" ";" files "${MIGRATION_FILES}")
list(SORT files)
set(delimiter "migration_sql")
set(entries "")
set(last_version 0)
foreach(file ${files})
  get_filename_component(name ${file} NAME)
  if(NOT name MATCHES "^0*([0-9]+)_[A-Za-z0-9_]+\\.sql$")
    message(FATAL_ERROR "Migration file name ${name} is not <version>_<name>.sql")
  endif()
  set(version ${CMAKE_MATCH_1})
  if(NOT version GREATER last_version)
    message(FATAL_ERROR "Migration ${name} does not come after version ${last_version}")
  endif()
  set(last_version ${version})
  file(READ ${file} text)
  string(FIND "${text}" ")${delimiter}\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "Migration ${name} contains the text that ends its embedded string")
  endif()
  # The last line break belongs to the file, not to the migration.
  string(REGEX REPLACE "\n$" "" text "${text}")
  string(APPEND entries "    {${version}, R\"${delimiter}(${text})${delimiter}\"},\n")
endforeach()

set(source "// Generated at build time from targets/server/database/migrations/*.sql; edit those files.\n")
string(APPEND source "#include \"targets/server/database/db_migrations.h\"\n\n")
string(APPEND source "namespace {\n\nconstexpr Db_Migration carried_migrations[] = {\n${entries}};\n\n}  // namespace\n\n")
string(APPEND source "std::span<const Db_Migration> db_carried_migrations() {\n    return carried_migrations;\n}\n")

# Rewritten only when it changes, so an unchanged set of migrations compiles nothing again.
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
  if(old STREQUAL source)
    return()
  endif()
endif()
file(WRITE ${OUTPUT} "${source}")
