// One run of the GUI window fuzz target, shared with the window tests' truncation test:
// registry text parsed into a GUI registry, the first "WINDOW" node's window created
// with MWnd_CreateWindow, a fixed scripted input derived from the bytes pumped through
// an input context, the timed scripts run, and the tree painted through a recording
// render context. Every CCException is taken as the tree's refusal.
#ifndef FUZZGUIWINDOW_H
#define FUZZGUIWINDOW_H

#include "FuzzTextureContext.h"
#include "Input/MInput_DInput.h"
#include "MRC_Util2D.h"
#include "MRTC_Exception.h"
#include "MWnd.h"
#include "Misc/MConsole.h"
#include "Misc/MRegistry.h"
#include "TestRenderContext.h"
#include "TestSystem.h"

#include <cstdint>
#include <vector>

// The console the input context registers with and window scripts run through, made
// on first use when none is registered (a test's own is used as it is).
inline void Fuzz_EnsureConsole()
{
	static TPtr<CConsole> s_spCon;
	if (s_spCon || MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.CONSOLE"))
		return;
	s_spCon = new CConsole;
	s_spCon->Create(64, CStr("SYSTEM.CONSOLE"));
	MRTC_GetObjectManager()->RegisterObject(TPtr<CReferenceCount>(s_spCon.Get()), "SYSTEM.CONSOLE");
}

inline void Fuzz_GuiWindow(const uint8_t* _pData, size_t _Size)
{
	if (_Size > (1 << 16))
		return;
	Fuzz_EnsureModelContexts();
	Fuzz_EnsureConsole();
	// The registered stand-in system (a test's own), else the run's.
	TPtr<NTestSupport::CTestSystem> spSystem = MRTC_GetRegisteredObject<NTestSupport::CTestSystem>("SYSTEM");
	NTestSupport::CTestSystem* pSystem = spSystem ? spSystem.Get() : NTestSupport::ProcessTestSystem();
	static TPtr<CInputContext_DInput> s_spInput;
	if (!s_spInput)
	{
		s_spInput = new CInputContext_DInput;
		s_spInput->Create(nullptr);
	}
	pSystem->m_spInput = s_spInput.Get();
	pSystem->m_bQuitRequested = false;

	std::vector<char> lText(_pData, _pData + _Size);
	lText.push_back(0);
	spCRegistry spGui = new CRegistry_Dynamic;
	try
	{
		spGui->XRG_Parse(lText.data(), lText.data(), int(_Size), CStr("fuzz.xrg"));
	}
	catch (CCException&)
	{
	}
	const CRegistry* pFirst = spGui->FindChild("WINDOW");
	if (!pFirst)
		return;
	try
	{
		TPtr<CMWnd> spWnd = MWnd_CreateWindow(spGui, pFirst->GetThisValue(), nullptr);
		if (!spWnd)
			return;
		uint32 Hash = 2166136261u;
		for (size_t i = 0; i < _Size; i++)
			Hash = (Hash ^ _pData[i]) * 16777619u;
		const uint32 lCodes[] = {SCANKEY_MOUSE1, uint32(SCANKEY_MOUSE1) | SCANKEY_UP, 225, 227, 228, 228 | SCANKEY_UP, 1,
			SCANKEY_MOUSE1, SCANKEY_MOUSEMOVE, uint32(SCANKEY_MOUSE1) | SCANKEY_UP, 130, 45};
		for (uint32 Code : lCodes)
		{
			CScanKey Key;
			Key.m_ScanKey32 = Code;
			Key.m_Data[0] = int32(Hash % 700);
			Key.m_Data[1] = int32((Hash >> 10) % 500);
			Key.m_Char = wchar(Hash & 0x7F);
			Hash = Hash * 1103515245u + 12345u;
			s_spInput->AddScanKey(Key);
		}
		spWnd->ProcessInput();
		spWnd->UpdateTimedScripts();
		NTestSupport::CRecordingRC RC;
		RC.Create(nullptr, nullptr);
		CRC_Viewport VP;
		VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
		RC.BeginScene(&VP);
		spCRC_Util2D spUtil = new CRC_Util2D;
		spUtil->Begin(&RC, &VP, nullptr);
		spWnd->DoPaint(spUtil, CClipRect(0, 0, 640, 480));
		spUtil->End();
		CStr Dump = spWnd->Describe();
		spWnd->Destroy();
	}
	catch (CCException&)
	{
	}
	// Keys a refused tree left behind are not carried into the next run.
	CScanKey Key;
	while (s_spInput->KeyPressed())
		Key = s_spInput->ScanKey();
	pSystem->m_spInput = nullptr;
}

#endif
