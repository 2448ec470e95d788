# Writes a text file for Windows users: CR LF line ends and, with BOM set, a
# UTF-8 byte-order mark first, so that Notepad shows the Japanese text without
# extra tools.
#   cmake -DIN=packaging/windows/README.txt -DOUT=README.txt -DBOM=ON -P cmake/windows_text.cmake
file(READ "${IN}" text)
string(REPLACE "\r\n" "\n" text "${text}")
string(REPLACE "\n" "\r\n" text "${text}")
set(mark "")
if(BOM)
  string(ASCII 239 187 191 mark)
endif()
file(WRITE "${OUT}" "${mark}${text}")
