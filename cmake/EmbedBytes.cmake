# embed_bytes(PATH VAR): sets VAR to the bytes of the file PATH as C++ array elements
# ("0x89,0x50,..."), sixteen to a line so that a generated file stays readable in an editor.
# An empty file ends the script: an embedded file is never meant to be empty.
function(embed_bytes path var)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  if(hex_length EQUAL 0)
    message(FATAL_ERROR "${path} is empty")
  endif()
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n" bytes "${bytes}")
  set(${var} "${bytes}" PARENT_SCOPE)
endfunction()
