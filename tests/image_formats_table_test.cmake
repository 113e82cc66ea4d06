# The table of image formats as the build reads it (cmake/ImageFormats.cmake): the real table
# reads, and a row the build could not act on stops it with a message that says what is wrong.
# A lax reader would build a service that takes a mistyped "opt_in" for nothing at all.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -P image_formats_table_test.cmake
set(reader ${SOURCE_DIR}/cmake/ImageFormats.cmake)
file(MAKE_DIRECTORY ${WORK_DIR})

function(read_table path rc_var out_var)
  execute_process(COMMAND ${CMAKE_COMMAND} -DTABLE=${path} -P ${reader}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${rc_var} "${rc}" PARENT_SCOPE)
  # CMake wraps long messages where it likes: white space is compared as one space.
  string(REGEX REPLACE "[ \t\r\n]+" " " text "${out}${err}")
  set(${out_var} "${text}" PARENT_SCOPE)
endfunction()

read_table(${SOURCE_DIR}/docs/image_formats.tsv rc out)
if(NOT rc EQUAL 0 OR NOT out MATCHES "formats: gif;ico;jpg;png;bmp;svg;webp;avif; readers: gif;jpeg;png;bmp;webp;avif")
  message(FATAL_ERROR "the project's table does not read as expected:\n${out}")
endif()

set(good "png\tpng\timage/png\tdefault\tsource\tlibpng-dev\tfind:PNG")
# Each case: a name, the row after the good one (line 3 of its table, after a comment line),
# and what the message must say.
set(cases
  "six fields|ico\t-\timage/x-icon\tdefault\tfallback\t-|line 3: expected 7 tab-separated fields, found 6"
  "mistyped acceptance|webp\twebp\timage/webp\topt_in\tsource\t-\t-|accepted \"opt_in\" is not default, named or opt-in"
  "unknown colour|gif\tgif\timage/gif\tdefault\tprimary\t-\t-|colour \"primary\" is not source, fallback or none"
  "format twice|png\t-\timage/png\tnamed\tnone\t-\t-|format \"png\" given twice"
  "reader twice|apng\tpng\timage/apng\tnamed\tnone\t-\t-|reader \"png\" given twice"
  "library without a reader|svg\t-\timage/svg+xml\tnamed\tnone\tlibrsvg2-dev\tpkg:librsvg-2.0|a format without a reader of platform_image builds with no library"
  "bad content type|bmp\tbmp\tbmp\tnamed\tnone\t-\t-|content type \"bmp\" is not TYPE/SUBTYPE"
  "bad library|gif\tgif\timage/gif\tdefault\tsource\tlibgif-dev\tGIF|library \"GIF\" is not"
  "upper-case format|GIF\tgif\timage/gif\tdefault\tsource\t-\t-|format \"GIF\" is not lower-case"
)
set(number 0)
foreach(entry IN LISTS cases)
  math(EXPR number "${number} + 1")
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 row)
  list(GET parts 2 want)
  string(REPLACE "\\t" "\t" row "${row}")
  set(table ${WORK_DIR}/case${number}.tsv)
  file(WRITE ${table} "# a comment; with a semicolon\n${good}\n${row}\n")
  read_table(${table} rc out)
  if(rc EQUAL 0)
    message(FATAL_ERROR "${name}: the table was taken:\n${out}")
  endif()
  string(FIND "${out}" "${want}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${name}: the message does not say \"${want}\":\n${out}")
  endif()
endforeach()
