@ECHO OFF
REM EXAMPLE.BAT: a PCBoard host lists the day's uploads with FRESHLST.COM.
REM Copy the FRESHLST.COM line below into the batch file that the host or
REM its PPE runs, with the host's own paths.
REM
REM   C:\PCB\MAIN\TRANSFER.LOG  the transfer log: read only, never changed
REM   C:\PCB\GEN\TODAY.LST      the list: one line for each upload entry of
REM                             the log dated today, 0 bytes when none
REM
REM FRESHLST.COM is run from the current folder or found on the PATH. Paths
REM are one word each (8.3 names, no blanks): there is no quoting.
REM ERRORLEVEL is 0 on every end; a failure is shown on the screen, with a
REM bell and a pause of two seconds. See FRESHLST.DOC.
FRESHLST.COM C:\PCB\MAIN\TRANSFER.LOG C:\PCB\GEN\TODAY.LST
