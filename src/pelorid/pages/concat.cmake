# Writes OUTPUT, the files INPUTS (joined by ",") one after the other, byte for byte.
#   cmake -DINPUTS=a.css,b.css -DOUTPUT=main.css -P concat.cmake
string(REPLACE "," ";" inputs "${INPUTS}")
file(WRITE "${OUTPUT}.tmp" "")
foreach(input IN LISTS inputs)
  file(READ "${input}" text)
  file(APPEND "${OUTPUT}.tmp" "${text}")
endforeach()
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
