@ECHO OFF
REM EXAMPLE.BAT: a PCBoard host lists the day's upload entries with
REM freshlist.exe and shows the list to the caller. Copy these lines into
REM the batch file that the host or its PPE runs, with the host's own paths.
REM
REM   C:\PCB\MAIN\TRANSFER.LOG  the transfer log, named first: read only,
REM                             never changed
REM   C:\PCB\GEN\TODAY.LST      the list, named second: one line for each
REM                             upload entry of the log dated today (its
REM                             name field, as JOHN DOE,), 0 bytes when none
REM
REM Swapped, the paths are refused where the log's first line is an entry:
REM "Can`t open output file!", and neither file changes (README.TXT says how
REM a log is known).
REM
REM The exit code is 0 on every end, so :SHOW tells an empty list by its
REM size, %~z1: 0 bytes means no upload today. Where no list was made (a
REM refused run on a host that had none), it shows nothing.
C:\PCB\FRESHLIST.EXE C:\PCB\MAIN\TRANSFER.LOG C:\PCB\GEN\TODAY.LST
CALL :SHOW C:\PCB\GEN\TODAY.LST
GOTO :EOF

:SHOW
IF NOT EXIST %1 GOTO :EOF
IF %~z1 EQU 0 (
  ECHO No uploads today.
) ELSE (
  ECHO Uploaded today by:
  TYPE %1
)
