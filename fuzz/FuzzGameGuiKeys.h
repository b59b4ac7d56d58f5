// One run of the game GUI fuzz target, shared with the game GUI tests' truncation test.
// Input that begins with "*" is a GUI file: every top-level "WINDOW" node is created,
// linked as the front end would link it, sent "Init", keys and an update, painted
// once through the recording render context and refreshed. Any other input is a list of
// "KEY value" lines given to one window of the game's classes (the first byte picks
// it) inside a game menu. Every CCException is taken as the tree's refusal.
#ifndef FUZZGAMEGUIKEYS_H
#define FUZZGAMEGUIKEYS_H

#include "FuzzGuiWindow.h"
#include "TestFont.h"
#include "MWinCtrlMod_Extras.h"
#include "MWinCtrlMod_Lists.h"
#include "WFrontEndMod.h"

#include <string>

// The CLASSNAME words of the game's front-end window classes.
inline const char* const* Fuzz_GameGuiClasses(int& _n)
{
	static const char* const s_lClasses[] = {"K7Menu", "K7SubMenu", "K7SubMenu_Input", "K7Bitmap", "K7Text",
		"K7Container", "K7Button", "K7SwitchButton", "K7SelectButton", "K7RDButton", "K7RDText", "K7RDBitmap",
		"K7Movie", "K7Bitmap_Briefing", "K7Text_BriefingName", "K7Text_BriefingDesc", "K7Button_Progress",
		"K7Movie_Progress", "K7TextScroller_Progress", "K7BindKey", "K7SelectButton_Resolution", "K7Keys",
		"GameList", "CharList", "K7Text_ProfileName", "K7Button_NewGame", "K7Button_LoadGameMenu", "K7Button_LoadGame",
		"K7Button_Resume", "K7Button_Survival", "K7Button_HDSpace", "K7Text_HDSpace"};
	_n = int(sizeof(s_lClasses) / sizeof(s_lClasses[0]));
	return s_lClasses;
}

// Init, keys, an update, one paint and a refresh of a tree, then its destruction.
inline void Fuzz_ExerciseGameWindow(TPtr<CMWnd> _spWnd, uint32 _Seed)
{
	if (!_spWnd)
		return;
	static spCRC_Font s_spFont = NTestSupport::MakeTestFont(10);
	_spWnd->AddFont(s_spFont, "QUENDAL");
	_spWnd->AddFont(s_spFont, "Quendal");
	if (CMWnd_FrontEndInfo* pInfo = dynamic_cast<CMWnd_FrontEndInfo*>(_spWnd.Get()))
	{
		pInfo->SetFrontEnd(nullptr);
		pInfo->OnFrontEndSet();
	}
	CMWnd_Message Init(WMSG_PRESSED, "Init");
	_spWnd->OnMessage(&Init, nullptr);
	CMWnd_Message SetText(WMSG_COMMAND, "W:a,b");
	_spWnd->OnMessage(&SetText, nullptr);
	// Keys reach every window of the tree, as the focus would bring them.
	const uint32 lKeys[] = {28, 16, 14, 57, 226, 227, 228, 231, 232, 240, 16 | 0x8000, 0x100000 | 130, _Seed & 0x3FFFFF};
	std::vector<TPtr<CMWnd>> lAll{_spWnd};
	for (size_t i = 0; i < lAll.size() && lAll.size() < 256; i++)
		for (int c = 0; c < lAll[i]->GetNumChildren(); c++)
			lAll.push_back(lAll[i]->GetChild(c));
	for (TPtr<CMWnd>& spWnd : lAll)
	{
		spWnd->m_Status |= WSTATUS_FOCUS;
		for (uint32 Key : lKeys)
		{
			CMWnd_Message Msg(WMSG_KEY, "", Key, 0, (Key & 0x8000) ? 0x8000 : 0, 0);
			spWnd->OnMessage(&Msg, nullptr);
		}
		CMWnd_Message Update(WMSG_UPDATE);
		spWnd->OnMessage(&Update, nullptr);
		CMWnd_Message Press(WMSG_KEY, "", 228);
		spWnd->OnPress(&Press);
		spWnd->OnRefresh();
	}
	NTestSupport::CRecordingRC RC;
	RC.Create(nullptr, nullptr);
	CRC_Viewport VP;
	VP.SetView(CClipRect(0, 0, 640, 480), CRct(0, 0, 640, 480));
	RC.BeginScene(&VP);
	spCRC_Util2D spUtil = new CRC_Util2D;
	spUtil->Begin(&RC, &VP, nullptr);
	for (int i = 0; i < 3; i++)
		_spWnd->DoPaint(spUtil, CClipRect(0, 0, 640, 480));
	spUtil->End();
	_spWnd->Refresh();
	_spWnd->Destroy();
}

inline void Fuzz_GameGuiKeys(const uint8_t* _pData, size_t _Size)
{
	if (_Size == 0 || _Size > (1 << 16))
		return;
	Fuzz_EnsureModelContexts();
	Fuzz_EnsureConsole();
	TPtr<NTestSupport::CTestSystem> spSystem = MRTC_GetRegisteredObject<NTestSupport::CTestSystem>("SYSTEM");
	if (!spSystem)
		NTestSupport::ProcessTestSystem();
	uint32 Seed = 2166136261u;
	for (size_t i = 0; i < _Size; i++)
		Seed = (Seed ^ _pData[i]) * 16777619u;

	spCRegistry spGui = new CRegistry_Dynamic;
	if (_pData[0] == '*')
	{
		std::vector<char> lText(_pData, _pData + _Size);
		lText.push_back(0);
		try
		{
			spGui->XRG_Parse(lText.data(), lText.data(), int(_Size), CStr("fuzz.xrg"));
		}
		catch (CCException&)
		{
		}
		for (int i = 0; i < spGui->GetNumChildren() && i < 64; i++)
		{
			const CRegistry* pNode = spGui->GetChild(i);
			if (pNode->GetThisName() != "WINDOW")
				continue;
			try
			{
				Fuzz_ExerciseGameWindow(MWnd_CreateWindow(spGui, pNode->GetThisValue(), nullptr), Seed);
			}
			catch (CCException&)
			{
			}
		}
		return;
	}

	int nClasses = 0;
	const char* const* lpClasses = Fuzz_GameGuiClasses(nClasses);
	// Keys are appended as nodes of their own, so a key may repeat (VIDEO, SUBTITLE).
	auto Add = [](CRegistry* _pTo, const char* _pName, const CStr& _Value) {
		spCRegistry spNode = new CRegistry_Dynamic;
		spNode->SetThisKey(_pName, _Value);
		_pTo->AddReg(spNode);
		return spNode.Get();
	};
	CRegistry* pMain = Add(spGui, "WINDOW", "Main");
	Add(pMain, "CLASSNAME", "K7Menu");
	Add(pMain, "RGN", "0,0,640,480");
	CRegistry* pWnd = Add(pMain, "WINDOW", "W");
	Add(pWnd, "CLASSNAME", lpClasses[_pData[0] % nClasses]);
	Add(pWnd, "RGN", "0,0,200,40");
	// "KEY value" lines; the key is cut at the first blank.
	std::string Text(reinterpret_cast<const char*>(_pData + 1), _Size - 1);
	size_t Pos = 0;
	for (int nKeys = 0; Pos < Text.size() && nKeys < 256; nKeys++)
	{
		size_t End = Text.find('\n', Pos);
		if (End == std::string::npos)
			End = Text.size();
		const std::string Line = Text.substr(Pos, End - Pos);
		Pos = End + 1;
		const size_t Blank = Line.find(' ');
		const std::string Key = Line.substr(0, Blank);
		const std::string Value = Blank == std::string::npos ? std::string() : Line.substr(Blank + 1);
		if (Key.empty() || Key.find('\\') != std::string::npos || Key.find('\0') != std::string::npos ||
			Key == "CLASSNAME" || Key == "WINDOW")
			continue;
		try
		{
			Add(pWnd, Key.c_str(), CStr(Value.c_str()));
		}
		catch (CCException&)
		{
		}
	}
	try
	{
		Fuzz_ExerciseGameWindow(MWnd_CreateWindow(spGui, "Main", nullptr), Seed);
	}
	catch (CCException&)
	{
	}
}

#endif
