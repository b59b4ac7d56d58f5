// The game client's cheat mode: secret button sequences entered on the keyboard or the
// pad, and the cheat commands sent to the server.
//
// The sequences are a convenience of the client and protect nothing: every cheat
// command is decided by the server, which keeps cheats off unless its own setting
// allows them. The "CHEATS" value of the client's game registry only keeps a completed
// sequence from acting.
#include "WClient_Quorvel.h"

#include "MWnd.h"

#include "Misc/MInput_Scankey.h"
#include "Misc/MRegistry.h"

namespace NQuorvelCheats
{
// Button codes: 2 M, 3 K, 4 J, 5 I, 6 O, 7 U, 8 A, 9 D, 10 W, 11 S (or the pad's).
extern const uint32 g_lGreeting[17] = {10, 10, 11, 11, 8, 9, 8, 9, 3, 2, 10, 11, 8, 9, 4, 5, 0};
extern const uint32 g_lGuidance[6] = {6, 7, 6, 7, 2, 0};
extern const uint32 g_lCheatMode[11] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0};
} // namespace NQuorvelCheats

int CWClient_Quorvel::Cheat_GetButtonCode(const CScanKey& _Key)
{
	if (_Key.m_ScanKey32 & SCANKEY_UP)
		return 0;
	struct CMap
	{
		int m_Key;
		int m_Pad;
		int m_Code;
	};
	static const CMap s_lMap[] = {
		{50, 128, 2}, {37, 129, 3}, {36, 130, 4}, {23, 131, 5}, {24, 132, 6},
		{22, 133, 7}, {30, 226, 8}, {32, 227, 9}, {17, 224, 10}, {31, 225, 11},
	};
	const int Key = _Key.GetKey8();
	for (const CMap& m : s_lMap)
		if (Key == m.m_Key || Key == m.m_Pad)
			return m.m_Code;
	return 0;
}

void CWClient_Quorvel::Cheat_Scan(int _Code)
{
	if (_Code == 0)
		return;
	for (int i = 0; i < m_lCheats.Len(); i++)
	{
		// By index: running a cheat's command may change the list's storage.
		const uint32* pSeq = m_lCheats[i].m_pSequence;
		if (!pSeq || pSeq[0] == 0)
			continue;
		int32 Pos = m_lCheats[i].m_Pos;
		if (uint32(_Code) == pSeq[Pos])
			Pos++;
		else
			Pos = (uint32(_Code) == pSeq[0]) ? 1 : 0;
		m_lCheats[i].m_Pos = Pos;
		if (pSeq[Pos] != 0)
			continue;

		m_lCheats[i].m_Pos = 0;
		CRegistry* pGameReg = Registry_GetChild(0);
		if (pGameReg && pGameReg->GetValuei("CHEATS", 1) == 0)
		{
			OpenMessageWindow("Cheats deactivated", MSGWND_NOTUSABLE, 5.0f);
			continue;
		}
		const CStr Command = m_lCheats[i].m_Command;
		const CStr Message = m_lCheats[i].m_Message;
		Client_ExecuteConsoleLine(Command);
		if (Message.Len() > 0)
			OpenMessageWindow(Message, MSGWND_NOTUSABLE, 5.0f);
	}
}

bool CWClient_Quorvel::Client_OnScanKey(const CScanKey& _Key)
{
	if (m_WindowKey != m_WindowName)
		SetInventoryWindow(m_WindowKey);
	Cheat_Scan(Cheat_GetButtonCode(_Key));
	if (m_bWindowOpen == 1 && m_spWindow)
	{
		TPtr<CMWnd> spWindow = m_spWindow;
		spWindow->ProcessKey(_Key);
		return true;
	}
	return CWorld_ClientCore::Client_OnScanKey(_Key);
}

void CWClient_Quorvel::Cmd_CheatMode() { Cmd_Bytes(CMD_CHEATMODE, nullptr, 0); }

void CWClient_Quorvel::Cmd_DeactivateCheats()
{
	Cmd_GodMode(0);
	Cmd_CheatSword(0);
}

void CWClient_Quorvel::Cmd_GodMode(int _v) { Cmd_2(93, _v); }

void CWClient_Quorvel::Cmd_CheatSword(int _v) { Cmd_2(92, _v != 0 ? 1 : 0); }

void CWClient_Quorvel::Cmd_AllStuff() { Cmd_1(94); }

void CWClient_Quorvel::Cmd_ExitLevel()
{
	// Queued directly: the level ends also while the client holds commands back.
	const uint8 Code = 95;
	Cmd_Bytes(CMD_CODED, &Code, 1, true);
}

void CWClient_Quorvel::Cmd_SecretGuidance(int _v)
{
	if (!m_spWindow)
		return;
	CMWnd* pRoot = m_spWindow->GetRoot() ? m_spWindow->GetRoot() : m_spWindow.Get();
	if (CMWnd* pModel = pRoot->FindItem("CHARMODEL"))
	{
		CMWnd_Message Msg(WNDMSG_INIT, "CHEAT", mint(_v));
		pModel->OnMessage(&Msg);
	}
}
