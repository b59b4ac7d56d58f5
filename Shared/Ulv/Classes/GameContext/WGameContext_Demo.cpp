// The game context's demos and captures: recording through the first client, playing
// lists of demo files in real time or as time demos (one demo tick per drawn frame),
// and capturing the frames of a time demo into a video file.
#include "WGameContext.h"

#include "Client/WClientClass.h"
#include "WData.h"

#include "MFile_DiskUtil.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "MRTC_System.h"
#include "MSystem.h"
#include "MSystem_Core.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Raster/MImage.h"
#include "MAviFile.h"

#include <filesystem>
#include <string>

namespace
{
// Demo names are turned into a list of file paths, and PlayDemo replaces the current game with a
// fresh client that reads one of them. Demo_Refresh then works out how much time a frame owes,
// runs that many demo ticks, and moves on to the next file or back to the menu. Capture switches a
// running playback to a fixed time step and opens a video file, to which Demo_Capture adds the
// frame buffer. These parts share m_Flags, the list with its index m_iDemo, and m_spCaptureFile,
// where a null file means no capture. Recording is separate and goes through the first client.
const char* const g_pDashes53 = "-----------------------------------------------------";

CDisplayContext* DisplayOf(CSystem* _pSystem)
{
	// Gives null both without a system and when the display is of another type, so callers test
	// the result.
	return _pSystem ? dynamic_cast<CDisplayContext*>(_pSystem->m_spDisplay.Get()) : nullptr;
}

// True when the name says where it is: a drive part or an absolute path.
bool HasRoot(const CStr& _Name) { return _Name.GetDevice().Len() > 0 || CDiskUtil::IsAbsolutePath(_Name); }

bool IsFolder(const CStr& _Path)
{
	// A std::string must not be built from a null pointer, so a null text becomes an empty path,
	// which is reported as no folder.
	std::string Path = _Path.Str() ? _Path.Str() : "";
	for (char& c : Path)
		if (c == '\\')
			c = '/';
	std::error_code Err;
	// The overload with an error code returns false for an unreadable path instead of throwing.
	return !Path.empty() && std::filesystem::is_directory(Path, Err);
}

// Writes a line to the log and the console.
void LogAndConsole(const CStr& _Line) { ConsoleWriteL(_Line); }
} // namespace

// ---------------------------------------------------------------------------------
// Console commands
// ---------------------------------------------------------------------------------
void CGameContext::Demo_Register(CParser& _Parser)
{
	_Parser.RegCommand("capture_map<str_expr>,<i_expr>,<f_expr>", &CGameContext::Con_CaptureMap, eCallType_Args,
		SCRIPT_TYPE_VOID);
	_Parser.RegCommand("record<str_expr>", &CGameContext::Con_Record, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("stop", &CGameContext::Con_Stop, eCallType_Args, SCRIPT_TYPE_VOID);
	// "demo" and "play" are two names for the same handler.
	_Parser.RegCommand("demo<str_expr>", &CGameContext::Con_DemoArgs, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("play<str_expr>", &CGameContext::Con_DemoArgs, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("capture<str_expr>,<i_expr>", &CGameContext::Con_Capture, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("capturedemo<str_expr>,<str_expr>,<i_expr>", &CGameContext::Con_CaptureDemo, eCallType_Args,
		SCRIPT_TYPE_VOID);
	_Parser.RegCommand("timedemo<str_expr>", &CGameContext::Con_TimeDemoArgs, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("timedemosnip<str_expr>,<i_expr>", &CGameContext::Con_TimeDemoSnip, eCallType_Args,
		SCRIPT_TYPE_VOID);
}

void CGameContext::Con_CaptureMap(const CScriptArgs& _Args, NumStrValue&)
{
	// The map change waits in the pending list while the capture settings below are stored at
	// once, so they are in place when the map starts.
	AddPendingCommand(CGC_Command(CGC_COMMAND_MAP, _Args.GetStr(0)));
	m_bCaptureMap = true;
	m_CaptureMapFrames = _Args.GetInt(1);
	m_CaptureMapValue = _Args.GetFloat(2);
}

void CGameContext::Con_Record(const CScriptArgs& _Args, NumStrValue&) { Demo_Record(_Args.GetStr(0)); }
void CGameContext::Con_Stop(const CScriptArgs&, NumStrValue&) { Demo_StopRecording(); }
void CGameContext::Con_DemoArgs(const CScriptArgs& _Args, NumStrValue&) { Con_Demo(_Args.GetStr(0)); }
void CGameContext::Con_TimeDemoArgs(const CScriptArgs& _Args, NumStrValue&) { Con_TimeDemo(_Args.GetStr(0)); }

void CGameContext::Con_TimeDemoSnip(const CScriptArgs& _Args, NumStrValue&)
{
	const int nFrames = _Args.GetInt(1);
	if (nFrames < 1)
	{
		ConsoleWrite("Number of frames must be at least 1.");
		return;
	}
	// The limit is set after the start because PlayDemo resets it to the largest int. A later demo
	// in the same list therefore starts without this limit.
	if (Con_TimeDemo(_Args.GetStr(0)))
		m_DemoTickLimit = nFrames;
}

void CGameContext::Con_Capture(const CScriptArgs& _Args, NumStrValue&) { Capture(_Args.GetStr(0), _Args.GetInt(1)); }

void CGameContext::Con_CaptureDemo(const CScriptArgs& _Args, NumStrValue&)
{
	// Capture refuses to work outside demo playback, so it is tried only after the time demo has
	// started.
	if (Con_TimeDemo(_Args.GetStr(0)))
		Capture(_Args.GetStr(1), _Args.GetInt(2));
}

// ---------------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------------
CStr CGameContext::Demo_PlaybackName(const CStr& _Name)
{
	CStr Name = _Name;
	// For example, "intro" becomes "Demos\intro.XDM" and is then looked up through
	// ResolveWorldFile. A name with a drive or an absolute path gets at most the extension and
	// skips the lookup.
	if (!HasRoot(Name))
		Name = CStr("Demos\\") + Name;
	if (Name.GetFilenameExtension().Len() == 0)
		Name = Name + ".XDM";
	return HasRoot(Name) ? Name : ResolveWorldFile(Name);
}

CStr CGameContext::Demo_RecordingName(const CStr& _Name)
{
	CStr Name = _Name;
	if (!HasRoot(Name))
	{
		// The "Demos" folder of the newest world path that has one, else of the first.
		CStr Folder;
		// Searches from the end of the list and stops at the first hit. If paths 0 and 1 of three
		// have the folder, path 1 is taken. The paths are joined as plain text, so they must end
		// in a separator.
		for (int i = m_lWorldPaths.Len() - 1; i >= 0 && Folder.Len() == 0; i--)
			if (IsFolder(m_lWorldPaths[i] + "Demos"))
				Folder = m_lWorldPaths[i] + "Demos\\";
		// Without any world path the folder stays empty and the recording name remains relative.
		if (Folder.Len() == 0 && m_lWorldPaths.Len())
			Folder = m_lWorldPaths[0] + "Demos\\";
		Name = Folder + Name;
	}
	if (Name.GetFilenameExtension().Len() == 0)
		Name = Name + ".XDM";
	return Name;
}

void CGameContext::Demo_FillList(const CStr& _List)
{
	m_lDemos.Clear();
	CStr Rest = _List;
	while (Rest.Len())
	{
		// GetStrSep cuts the next piece off Rest. Empty pieces are skipped, so "a;;b" gives two
		// demos.
		const CStr Piece = Rest.GetStrSep(";");
		if (Piece.Len())
			m_lDemos.Add(Demo_PlaybackName(Piece));
	}
	m_iDemo = 0;
}

// ---------------------------------------------------------------------------------
// Playback
// ---------------------------------------------------------------------------------
bool CGameContext::Demo_StartList(bool _bTimeDemo)
{
	if (m_lDemos.Len() == 0)
		return false;
	// m_iDemo is the index of the demo to play next, so it is already 1 while entry 0 plays.
	m_iDemo = 1;
	try
	{
		PlayDemo(m_lDemos[0], _bTimeDemo);
	}
	catch (CCException& _Ex)
	{
		// Playback errors are reported here and turned into false, so the console handlers need no
		// try block of their own.
		LogAndConsole(CStr("(CGameContext::PlayDemo) ") + CStr(_Ex.GetExceptionText().Str()));
		return false;
	}
	return true;
}

bool CGameContext::Con_Demo(const CStr& _List)
{
	// A guard area on this frame, filled before the playback starts and read after it:
	// a byte that changed shows a playback that wrote past its own frame.
	constexpr int PAD_SIZE = 1000;
	constexpr uint8 PAD_VALUE = 0xaa;
	// volatile keeps the compiler from dropping the fill or assuming the bytes are unchanged when
	// they are read back.
	volatile uint8 lPad[PAD_SIZE];
	for (int i = 0; i < PAD_SIZE; i++)
		lPad[i] = PAD_VALUE;
	Demo_FillList(_List);
	if (m_lDemos.Len() == 0)
		return false;
	const bool bStarted = Demo_StartList(false);
	LogToSystemLog(CStr("CHECK_PAD: %s", "Con_Demo"));
	for (int i = 0; i < PAD_SIZE; i++)
	{
		// Read once, so the value tested is also the value logged. The logged address holds just
		// the low 32 bits.
		const uint8 Value = lPad[i];
		if (Value != PAD_VALUE)
			LogToSystemLog(CStr("Pad failure at pos %.8x, address %.8x, Value %.2x", i,
				uint32(reinterpret_cast<uintptr_t>(&lPad[i])), Value));
	}
	LogToSystemLog("CHECK_PAD: done.");
	return bStarted;
}

bool CGameContext::Con_TimeDemo(const CStr& _List)
{
	Demo_FillList(_List);
	return Demo_StartList(true);
}

void CGameContext::PlayDemo(CStr _FileName, bool _bTimeDemo)
{
	MSCOPE(CGameContext::PlayDemo, GAMECONTEXT);
	// The old stream, game and clients are shut down before the new client is made, so the demo's
	// client becomes the first in the list.
	ConExecute("stream_stop 1");
	Command_Disconnect();
	CreateFrontEnd();

	TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->CreateObject(m_ClientClass.Str());
	TPtr<CWorld_ClientCore> spClient(dynamic_cast<CWorld_ClientCore*>(spObj.Get()));
	// Covers both an object that could not be created and one that is not a client class.
	if (!spClient)
		ThrowError("PlayDemo", "Unable to create client-object.");
	spClient->Create(CWorld_Client::MODE_PRIMARY, m_spGameReg, m_spWData, nullptr, nullptr, 0);
	m_lspClients.Add(spClient);
	try
	{
		// The client is already in the list at this point, which is why the handler has to clear
		// the list before it passes the exception on.
		spClient->Demo_Get(_FileName);
	}
	catch (CCException&)
	{
		// A demo that cannot be read leaves no client behind and nothing playing.
		m_lspClients.Clear();
		m_Flags &= ~int32(CGC_FLAGS_DEMOPLAYBACK | CGC_FLAGS_TIMEDEMO);
		throw;
	}
	spClient->Sound_SetSoundContext(m_spSoundContext);
	spClient->Precache_Init();

	// The whole flag word is replaced, not merged. The two values differ in bit 0x40 alone.
	m_Flags = _bTimeDemo ? 0x6a : 0x2a;
	ResetFrameTimers();
	// The start is stored negated, so adding a later clock value gives the elapsed cycles: -1000 +
	// 4000 is 3000.
	m_TimeDemoCycles = -fp64(Clock());
	m_DemoTick = 0;
	m_DemoTickLimit = 0x7fffffff;

	ConExecute("cg_menu \"\"");
	// Lets Demo_Refresh start the music again for each demo, once its precache has finished.
	m_bDemoMusicStarted = false;
	spClient->OnRegistryChange();
}

void CGameContext::Demo_Refresh()
{
	MSCOPE(CGameContext::Demo_Refresh, GAMECONTEXT);
	CWorld_ClientCore* pClient = GetFirstClient();
	if (!pClient)
	{
		m_Flags &= ~int32(CGC_FLAGS_DEMOPLAYBACK);
		return;
	}
	// 1. Nothing else while the demo's resources are precached.
	if (pClient->Precache_GetPhase() != 0)
		return;

	// 2. The playback music, once.
	if (!m_bDemoMusicStarted)
	{
		// Set before the registry is read, so an empty DEMOMUSIC value is looked up once per demo
		// and not on each frame.
		m_bDemoMusicStarted = true;
		const CStr Music = m_spGameReg ? m_spGameReg->GetValue("DEMOMUSIC", CStr()) : CStr();
		if (Music.Len())
			ConExecute(CStr("stream_play \"%s\"", Music.Str()));
	}

	// 3. The time this frame owes the demo.
	const fp64 T = pClient->GetTickRealTime();
	fp64 dt;
	if (m_Flags & CGC_FLAGS_TIMEDEMO)
	{
		// Demo time grows by a fixed step per call, whatever the real time. With a step of 0.02
		// and a tick of 0.05, counted from zero, two calls run no tick and the third, at 0.06,
		// runs one and leaves 0.01.
		m_TimeDemoTime += m_TimeDemoRate;
		dt = m_TimeDemoTime - m_LastSimulateTime;
		LogAndConsole(CStr("DemoTick %d, Time %f, LastTime %f, m_TimeDemoRate %f", m_DemoTick, m_TimeDemoTime,
			m_LastSimulateTime, m_TimeDemoRate));
	}
	else
	{
		const fp64 Now = MRTC_GetTime();
		dt = Now - m_LastSimulateTime;
		// A clock that steps backwards counts as no time passed.
		if (dt < 0.0)
			dt = 0.0;
		const fp32 Scale = pClient->GetTimeScale();
		// The limit is a quarter second at normal speed and grows as the time scale drops: at 0.5
		// it is half a second. A scale of zero or less is taken as 1 to avoid a bad division.
		if (dt > 0.25 / fp64(Scale > 0.0f ? Scale : 1.0f))
		{
			// After a stall the playback skips ahead rather than racing.
			m_LastSimulateTime = Now - T;
			// Exactly one tick runs after a stall. The last time was set to Now - T, so adding T
			// in the loop brings it level with Now and nothing is owed.
			dt = T;
		}
	}
	// With a tick length of zero the loop below would not end, since dt would not shrink. The
	// negated test also catches a NaN.
	if (!(T > 0.0))
		return;

	// 4. The demo ticks.
	bool bLoopEnded = false;
	while (dt >= T)
	{
		bool bRead = false;
		try
		{
			bRead = pClient->Demo_Refresh();
		}
		catch (CCException& _Ex)
		{
			// A read error is treated like the end of the demo, so the list moves on as usual.
			LogAndConsole(CStr("(CGameContext::Demo_Refresh) ") + CStr(_Ex.GetExceptionText().Str()));
			bRead = false;
		}
		// m_DemoTick grows once per call that leaves the loop without ending the demo, not once
		// per tick. With a limit of 10, ten such calls pass and the next one to run a tick ends
		// the demo.
		if (!bRead || m_DemoTick >= m_DemoTickLimit)
		{
			if (m_Flags & CGC_FLAGS_TIMEDEMO)
			{
				const fp64 s = (m_TimeDemoCycles + fp64(Clock())) / MRTC_GetSystemInfo().m_CyclesPerSecond;
				LogAndConsole(g_pDashes53);
				LogAndConsole(CStr("Frames played %d, Time elapsed %.2fs", m_DemoTick, s));
				// 300 frames in 5 seconds print 60.00. A zero time prints 0 instead of dividing by
				// it.
				LogAndConsole(CStr("Average FPS %.2f", s > 0.0 ? fp64(m_DemoTick) / s : 0.0));
				LogAndConsole(g_pDashes53);
			}
			// With two demos m_iDemo is 1 when the first ends, so entry 1 is played and the index
			// becomes 2. At the next end 2 >= 2 stops the playback and releases the capture.
			if (m_iDemo >= m_lDemos.Len())
			{
				m_Flags &= ~int32(CGC_FLAGS_DEMOPLAYBACK);
				m_spCaptureFile = nullptr;
			}
			else
			{
				// The next demo releases this client with the old client list: the
				// frame ends here and the new demo starts with its precache next frame.
				const CStr Next = m_lDemos[m_iDemo++];
				// Read before the call because PlayDemo overwrites m_Flags.
				const bool bTimeDemo = (m_Flags & CGC_FLAGS_TIMEDEMO) != 0;
				try
				{
					PlayDemo(Next, bTimeDemo);
				}
				catch (CCException& _Ex)
				{
					LogAndConsole(CStr("(CGameContext::PlayDemo) ") + CStr(_Ex.GetExceptionText().Str()));
					// A demo that fails to start ends the whole playback, and the entries after it
					// are not tried.
					m_Flags &= ~int32(CGC_FLAGS_DEMOPLAYBACK);
				}
			}
			bLoopEnded = true;
			break;
		}
		pClient->Refresh();
		dt -= T;
		// Advances by whole ticks, so the remainder carries over: 0.12 owed with a tick of 0.05
		// runs two ticks and leaves 0.02 for the next frame.
		m_LastSimulateTime += T;
	}

	// 5.
	if (!bLoopEnded)
		m_DemoTick++;

	// 6. Back to the main menu after the last demo.
	if (!(m_Flags & CGC_FLAGS_DEMOPLAYBACK))
	{
		// Reached in the same call that cleared the flag, whether the list ran out or the next
		// demo failed to start.
		m_lspClients.Clear();
		ConExecute("cg_menu \"menu\"");
	}
}

// ---------------------------------------------------------------------------------
// Recording
// ---------------------------------------------------------------------------------
void CGameContext::Demo_Record(const CStr& _Name)
{
	ConsoleBusyMode(true);
	const CStr Name = Demo_RecordingName(_Name);
	CWorld_ClientCore* pClient = GetFirstClient();
	if (!pClient)
		return;
	try
	{
		pClient->Demo_Start(Name);
	}
	catch (CCException& _Ex)
	{
		// A recording that cannot be started is reported on the console and goes no further. The
		// frame timers are reset in either case.
		ConsoleWriteL(CStr(_Ex.GetMessage()));
	}
	ResetFrameTimers();
}

void CGameContext::Demo_StopRecording()
{
	CWorld_ClientCore* pClient = GetFirstClient();
	if (!pClient)
		return;
	ConExecute("cl_set sync,0");
	// Releasing the file means "stop" ends a running video capture as well as the recording.
	m_spCaptureFile = nullptr;
	ConsoleBusyMode(true);
	try
	{
		pClient->Demo_Stop();
	}
	catch (CCException& _Ex)
	{
		ConsoleWriteL(CStr(_Ex.GetMessage()));
	}
	ResetFrameTimers();
}

// ---------------------------------------------------------------------------------
// Captures
// ---------------------------------------------------------------------------------
bool CGameContext::Capture(CStr _FileName, int _FramesPerSecond)
{
	MSCOPE(CGameContext::Capture, GAMECONTEXT);
	// The flag is set by PlayDemo, so a capture needs a demo that is already playing.
	if (!(m_Flags & CGC_FLAGS_DEMOPLAYBACK))
	{
		ConsoleWrite("Can only capture in demo playback mode.");
		return false;
	}
	if (_FramesPerSecond < 1)
	{
		ConsoleWrite(CStr("(CGameContext::Capture) Invalid rate %d: at least 1 frame per second.", _FramesPerSecond));
		return false;
	}
	m_Flags |= CGC_FLAGS_TIMEDEMO;
	// One drawn frame advances the demo by one video frame, however long it takes to draw. At 25
	// frames per second the step is 0.04 seconds.
	m_TimeDemoRate = 1.0 / fp64(_FramesPerSecond);
	// A relative name is a file below the working folder.
	m_CaptureName = HasRoot(_FileName) ? _FileName : CDiskUtil::GetFullPath(_FileName);
	ConsoleWrite(CStr("Capturing to ") + m_CaptureName);

	CDisplayContext* pDC = DisplayOf(m_pSystem);
	CClipRect Clip;
	// The frame buffer is needed already here, because its width and height fix the size of the
	// video.
	CImage* pFrame = pDC ? pDC->GetFrameBuffer(Clip) : nullptr;
	if (!pFrame)
	{
		LogAndConsole("(CGameContext::Capture) No frame image to capture. Video aborted.");
		m_spCaptureFile = nullptr;
		return false;
	}
	TPtr<CAviFile> spAvi = new CAviFile;
	bool bCreated = false;
	try
	{
		bCreated = spAvi && spAvi->Create(m_CaptureName, pFrame->GetWidth(), pFrame->GetHeight(),
			fp32(_FramesPerSecond), 10);
	}
	catch (CCException&)
	{
		// An exception and a false result from Create are treated alike, and both drop any earlier
		// capture file.
		bCreated = false;
	}
	if (!bCreated)
	{
		LogAndConsole("(CGameContext::Capture) Video aborted.");
		m_spCaptureFile = nullptr;
		return false;
	}
	// Kept through the base type, so Demo_Capture casts it back to CAviFile before adding frames.
	m_spCaptureFile = TPtr<CReferenceCount>(spAvi.Get());
	// Dropping the old working images makes Demo_Capture build new ones that match the current
	// frame buffer.
	m_spCaptureImage = nullptr;
	m_spCaptureImage32 = nullptr;
	return true;
}

void CGameContext::Demo_Capture(CRenderContext*)
{
	// Does nothing unless a time demo runs with an open capture file, so it can be called when no
	// capture is active.
	if (!(m_Flags & CGC_FLAGS_TIMEDEMO) || !m_spCaptureFile || m_CaptureName.Len() == 0)
		return;
	CAviFile* pAvi = dynamic_cast<CAviFile*>(m_spCaptureFile.Get());
	CDisplayContext* pDC = DisplayOf(m_pSystem);
	CClipRect Clip;
	CImage* pFrame = pDC ? pDC->GetFrameBuffer(Clip) : nullptr;
	if (!pAvi || !pFrame)
		return;
	try
	{
		// The two working images are made with the first captured frame and reused for the later
		// ones.
		if (!m_spCaptureImage || !m_spCaptureImage32)
		{
			m_spCaptureImage = new CImage;
			m_spCaptureImage->Create(pFrame->GetWidth(), pFrame->GetHeight(), pFrame->GetFormat(), 0x11);
			m_spCaptureImage32 = new CImage;
			m_spCaptureImage32->Create(pFrame->GetWidth(), pFrame->GetHeight(), IMAGE_FORMAT_RGB24, 0x11);
		}
		// The frame is first copied in its own format and then converted from that copy. Despite
		// its name, m_spCaptureImage32 holds 24-bit RGB, which is what the video file receives.
		CImage::Convert(pFrame, m_spCaptureImage, 1);
		CImage::Convert(m_spCaptureImage, m_spCaptureImage32, 1);
		if (!pAvi->AddFrame(m_spCaptureImage32))
			ThrowError("Capture", "The frame could not be written.");
	}
	catch (CCException&)
	{
		LogAndConsole("(CGameContext::Capture) Video aborted.");
		// One failed frame ends the capture: later calls return at the first test, while the demo
		// itself plays on.
		m_spCaptureFile = nullptr;
	}
}
