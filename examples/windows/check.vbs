' Checks, from a script host, that KoTessel is installed for this host's bitness: a 32-bit script
' host (C:\Windows\SysWOW64\cscript.exe) uses the x86 server, a 64-bit one the x64 server.
'   cscript //nologo check.vbs
' Exit code 0 when both classes can be created and the demuxer answers by name, 1 otherwise.
' Scripts reach only the demuxer's ReceiveVideo, ReceiveAudio and ReceiveAudioSamples; the file
' object KoTessel.Tessel is for hosts that call it through its table (see host.cpp).
Option Explicit
Dim host, failures, demuxer, tessel, audio
host = WScript.FullName
failures = 0
WScript.Echo "script host: " & host

Function Create(progId)
  On Error Resume Next
  Set Create = CreateObject(progId)
  If Err.Number = 429 Then
    WScript.Echo progId & ": not registered for this bitness (run the KoTessel installer)"
  ElseIf Err.Number <> 0 Then
    WScript.Echo progId & ": error " & Hex(Err.Number) & " " & Err.Description
  End If
  If Err.Number <> 0 Then
    failures = failures + 1
    Set Create = Nothing
  End If
End Function

Set demuxer = Create("KoTessel.DVDemuxer")
If Not demuxer Is Nothing Then
  WScript.Echo "KoTessel.DVDemuxer: " & TypeName(demuxer)
  ' An empty demuxer has no audio to give: the call answers by name all the same, with none.
  On Error Resume Next
  Set audio = demuxer.ReceiveAudio(40)
  If Err.Number <> 0 Then
    WScript.Echo "ReceiveAudio: error " & Hex(Err.Number) & " " & Err.Description
    failures = failures + 1
  ElseIf audio Is Nothing Then
    WScript.Echo "ReceiveAudio(40) on an empty demuxer: no audio, as expected"
  Else
    WScript.Echo "ReceiveAudio(40) on an empty demuxer gave audio"
    failures = failures + 1
  End If
  On Error GoTo 0
End If

Set tessel = Create("KoTessel.Tessel")
If Not tessel Is Nothing Then
  WScript.Echo "KoTessel.Tessel: " & TypeName(tessel)
  ' Nothing of the file object is reachable by name: error 438.
  On Error Resume Next
  tessel.OpenFile "example.dv"
  If Err.Number = 438 Then
    WScript.Echo "KoTessel.Tessel.OpenFile by name: 438, as expected (use its table)"
  Else
    WScript.Echo "KoTessel.Tessel.OpenFile by name: " & Err.Number & ", expected 438"
    failures = failures + 1
  End If
  On Error GoTo 0
End If

If failures = 0 Then
  WScript.Echo "KoTessel is installed for this script host"
  WScript.Quit 0
End If
WScript.Quit 1
