# Flips one bit of the pad in the heartbeat of tick TICK of the one-player
# recording FILE, in place: the heartbeat slot (a presence byte, the type
# byte 2 and 16 bytes of pad) that the check of tick TICK follows (its first
# word is the tick number, little-endian).
file(READ ${FILE} hex HEX)
math(EXPR word "${TICK}" OUTPUT_FORMAT HEXADECIMAL)
string(REGEX REPLACE "^0x" "" word "${word}")
string(LENGTH "${word}" length)
while(length LESS 8)
  set(word "0${word}")
  string(LENGTH "${word}" length)
endwhile()
string(REGEX REPLACE "(..)(..)(..)(..)" "\\4\\3\\2\\1" word "${word}")
string(REPEAT "[0-9a-f]" 32 pad)
string(REGEX MATCH "0102${pad}${word}" found "${hex}")
string(FIND "${hex}" "${found}" at)
math(EXPR odd "${at} % 2")
if(NOT found OR odd)
  message(FATAL_ERROR "${FILE}: no heartbeat of tick ${TICK}")
endif()
math(EXPR byte_at "${at} / 2 + 2")
math(EXPR hex_at "${at} + 4")
string(SUBSTRING "${hex}" ${hex_at} 2 byte)
math(EXPR flipped "0x${byte} ^ 1")
# POSIX printf writes a byte from three octal digits.
math(EXPR o1 "${flipped} / 64")
math(EXPR o2 "(${flipped} / 8) % 8")
math(EXPR o3 "${flipped} % 8")
execute_process(COMMAND sh -c "printf '\\${o1}${o2}${o3}' | dd of='${FILE}' bs=1 seek=${byte_at} conv=notrunc status=none"
                RESULT_VARIABLE code)
if(NOT code EQUAL 0)
  message(FATAL_ERROR "${FILE}: byte ${byte_at} could not be written")
endif()
