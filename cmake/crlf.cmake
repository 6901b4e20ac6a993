# Writes a text with the CR LF line ends of DOS and Windows:
#   cmake -DIN=text -DOUT=TEXT.TXT -P crlf.cmake
# The texts are kept with LF line ends in the repository.
file(READ ${IN} text)
string(REPLACE "\n" "\r\n" text "${text}")
file(WRITE ${OUT} "${text}")
