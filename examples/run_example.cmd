@echo off
rem Runs the bundled example in this folder: the dialogue is answered from
rem answers.txt (herd.ped, option 2, form 3, herd.out, relationship
rem coefficients yes, herd.pairs, herd.rel); then the result files are shown.
rem Start it from a console window opened in this folder (guide.en.txt,
rem "Windows quick start"): a double-clicked window closes at its end.
rem The console shows the Japanese lines whatever its code page.
setlocal
cd /d "%~dp0"
del /q herd.out herd.out.SORT herd.rel 2>nul
inbreed.exe < answers.txt
set status=%ERRORLEVEL%
echo --- exit status %status% ---
for %%f in (herd.out herd.out.SORT herd.rel) do (
  if exist %%f (
    echo --- %%f ---
    type %%f
  )
)
exit /b %status%
