@ECHO OFF
REM EXAMPLE.BAT: a PCBoard host lists the day's upload entries with
REM FRESHLST.COM and shows the list to the caller. Copy these lines into the
REM batch file that the host or its PPE runs, with the host's own paths.
REM
REM   C:\PCB\MAIN\TRANSFER.LOG  the transfer log, named first: read only,
REM                             never changed
REM   C:\PCB\GEN\TODAY.LST      the list, named second: one line for each
REM                             upload entry of the log dated today (its
REM                             name field, as JOHN DOE,), 0 bytes when none
REM
REM Swapped, the paths are refused where the log's first line is an entry:
REM "Can`t open output file!", and neither file changes (FRESHLST.DOC says
REM how a log is known). FRESHLST.COM is run from the current folder or
REM found on the PATH. Paths are one word each (8.3 names, no blanks):
REM there is no quoting.
REM
REM ERRORLEVEL is 0 on every end, and COMMAND.COM cannot test a file's
REM size: a batch file cannot tell an empty list from a full one. So the
REM list is shown between a first and a last line of its own: on a day
REM without uploads the caller sees the two alone. IF EXIST keeps TYPE from
REM saying "File not found" where no list was made. See FRESHLST.DOC.
FRESHLST.COM C:\PCB\MAIN\TRANSFER.LOG C:\PCB\GEN\TODAY.LST
ECHO Uploaded today by:
IF EXIST C:\PCB\GEN\TODAY.LST TYPE C:\PCB\GEN\TODAY.LST
ECHO (end of today's list)
