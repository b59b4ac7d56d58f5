// The character's control pump: each tick the commands of its player, bot or AI are
// taken in the order they arrived, the character is moved over the piece of the tick
// before each, and each is executed once. Commands come from clients over the network,
// so every read is checked against the frame: a command that runs past the frame ends
// it, and nothing is parsed or executed twice.
#include "WObj_Char.h"

#include "Misc/MConsole_Write.h"
#include "Server/WServer.h"
#include "Server/WServer_Core.h"
#include "WControlFrame.h"
#include "WDamageMsg.h"
#include "WObj_AI/AICore.h"
#include "WObj_CharClientData.h"
#include "Wrpg/WRPGChar.h"

#include <cmath>
#include <cstring>

namespace
{
// Reads one little-endian 32-bit word.
uint32 ReadU32(const uint8* _p)
{
	return uint32(_p[0]) | (uint32(_p[1]) << 8) | (uint32(_p[2]) << 16) | (uint32(_p[3]) << 24);
}

int16 ReadI16(const uint8* _p)
{
	return int16(uint16(_p[0]) | (uint16(_p[1]) << 8));
}

// The text of a command's payload, cut at its first zero.
CStr PayloadText(const uint8* _p, int _Size)
{
	char Buf[CCmd::MAX_DATA + 1];
	int n = 0;
	while (n < _Size && n < CCmd::MAX_DATA && _p[n])
	{
		Buf[n] = char(_p[n]);
		n++;
	}
	Buf[n] = 0;
	return CStr(Buf);
}

fp32 Frac01(fp32 _v)
{
	return _v - fp32(std::floor(_v));
}
} // namespace

void CWObject_Character::Char_UpdateLook(CWObject_CoreData* _pObj, CWO_Character_ClientData* _pCD,
	CWorld_PhysState* _pWPhys, fp32 _dTime)
{
	(void)_pWPhys;
	(void)_dTime;
	if (!_pObj || !_pCD)
		return;
	const bool bNoclip = (_pObj->m_ClientFlags & CLIENTFLAGS_NOCLIP) != 0;
	const fp32 Limit = (bNoclip || !(_pObj->m_PhysState.m_ObjectFlags & OBJECT_FLAGS_PLAYER)) ? 0.249f : 0.2f;
	CVec3Dfp32& Wanted = _pCD->m_FPLook;
	if (bNoclip || _pCD->IsInFirstPersonMode(nullptr))
		Wanted.k[1] = Wanted.k[1] < -Limit ? -Limit : (Wanted.k[1] > Limit ? Limit : Wanted.k[1]);
	else
		Wanted.k[1] = 0.0f;
	_pCD->m_MoveLook = (_pObj->m_ClientFlags & CLIENTFLAGS_DEAD) ? CVec3Dfp32(0.0f, 0.0f, 0.0f) : Wanted;
}

bool CWObject_Character::Char_ProcessControl(const CControlFrame& _Frame, int& _Pos)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD || !m_pWServer)
		return false;
	const int iSelf = m_iObject;
	CWorld_Server* pWServer = m_pWServer;

	// A command that is not whole ends the frame: nothing of it runs and its bytes are
	// never read as further commands.
	CCmd Cmd;
	{
		int Pos = _Pos;
		int Kind = 0, Size = 0, Time = 0;
		if (!_Frame.GetCmdHeader(Pos, Kind, Size, Time) || Size > CCmd::MAX_DATA || Pos + Size > _Frame.m_MsgSize)
		{
			_Pos = _Frame.m_MsgSize;
			return true;
		}
		Cmd.m_Cmd = uint8(Kind);
		Cmd.m_Size = uint8(Size);
		Cmd.m_dTime = uint8(Time);
		Cmd.m_ID = _Frame.m_Data[_Pos + 3];
		memcpy(Cmd.m_Data, _Frame.m_Data + Pos, size_t(Size));
	}

	// The game mode sees every command first; what it takes the character does not run.
	// It is consumed either way, so it never runs twice.
	const int iGame = pWServer->Object_FindGameControl();
	if (iGame > 0)
	{
		CWObject_Message Msg(OBJMSG_GAME_CLIENTCOMMAND, pCD->m_iPlayer.Get(), iSelf);
		Msg.m_pData = &Cmd;
		Msg.m_DataSize = int32(sizeof(CCmd));
		if (pWServer->Message_SendToObject(Msg, iGame))
		{
			_Pos += 4 + Cmd.m_Size;
			return pWServer->Object_Get(iSelf) == this;
		}
	}
	if (pWServer->Object_Get(iSelf) != this)
		return false;
	if (m_ClientFlags & 0x800)
	{
		ConsoleWrite("(CWObject_Character::Char_ProcessControl) Object is destroyed.");
		return false;
	}
	_Pos += 4 + Cmd.m_Size;

	const int Size = Cmd.m_Size;
	const uint8* pData = Cmd.m_Data;
	const bool bCheats = Char_CheatsEnabled(pWServer) != 0;
	const int iClient = pWServer->Player_GetClient(pCD->m_iPlayer);
	const int iStealer = pCD->m_iInputStealer.Get();
	switch (Cmd.m_Cmd)
	{
	case 0:
		Char_ProcessControlCode(Size > 0 ? pData[0] : 0, Size > 1 ? pData[1] : 0, Size > 2 ? pData[2] : 0,
			Size > 3 ? pData[3] : 0);
		break;
	case 1:
		if (Size == 4)
		{
			const uint32 Bits = ReadU32(pData);
			if (iStealer > 0)
				pWServer->Message_SendToObject(CWObject_Message(OBJMSG_STOLENINPUT, int(Bits), 0, int16(iSelf)), iStealer);
			else
				pCD->m_PressBits = Bits;
		}
		break;
	case 2:
		if (Size == 6 && (pCD->IsInFirstPersonMode(nullptr) || (m_ClientFlags & CLIENTFLAGS_NOCLIP)))
		{
			CVec3Dfp32 d(fp32(ReadI16(pData)) / 65536.0f, fp32(ReadI16(pData + 2)) / 65536.0f,
				fp32(ReadI16(pData + 4)) / 65536.0f);
			if (Char_GetEnvValue("INVERTMOUSE", 0) != 0)
				d.k[1] = -d.k[1];
			if (Char_IsAlive(this))
			{
				fp32 Pitch = pCD->m_FPLook.k[1] + d.k[1];
				pCD->m_FPLook.k[1] = Pitch < -0.249f ? -0.249f : (Pitch > 0.249f ? 0.249f : Pitch);
				pCD->m_FPLook.k[2] = Frac01(pCD->m_FPLook.k[2] + d.k[2] + 2.0f);
			}
			Char_UpdateLook(this, pCD, pWServer, 0.0f);
		}
		break;
	case 3:
	case 4:
		if ((Cmd.m_Cmd == 3) == pCD->IsInFirstPersonMode(nullptr))
		{
			if (Size == 6)
				pCD->m_ControlMove = CVec3Dfp32(fp32(ReadI16(pData)) / 256.0f, fp32(ReadI16(pData + 2)) / 256.0f,
					fp32(ReadI16(pData + 4)) / 256.0f);
			else
				pCD->m_MoveVector = CVec3Dfp32(0.0f, 0.0f, 0.0f);
			if (iStealer > 0)
				pCD->m_ControlMove = pCD->m_MoveVector = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		}
		break;
	case 6:
		if (!bCheats)
		{
			if (iClient >= 0)
				pWServer->Net_SendConsoleText(iClient, CStr("Summon is cheat protected."));
		}
		else
		{
			// A summon by name makes one object of that name: none while one exists.
			const CStr Template = PayloadText(pData, Size);
			if (Template.Len() > 0 && pWServer->Object_FindTarget(Template.Str()) <= 0)
				Char_Summon(Template);
		}
		break;
	case 8:
	{
		// A skill by its name ("SKILL_NONE" .. "SKILL_MELEE"); a name of no skill buys
		// nothing.
		const int iSkill = RPG_GetSkillSlot(PayloadText(pData, Size));
		CRPG_Object_Char* pRPGChar = dynamic_cast<CRPG_Object_Char*>(m_spRPGObject.Get());
		if (pRPGChar && iSkill >= 0)
			pRPGChar->BuySkill(iSkill);
		break;
	}
	case 9:
		if (bCheats && Size == 12)
		{
			CVec3Dfp32 p;
			memcpy(&p, pData, 12);
			if (pWServer->Object_SetPosition(iSelf, p))
				ConsoleWrite(CStr("New position: ") + p.GetString());
			else
				ConsoleWrite(CStr("Invalid position: ") + p.GetString());
		}
		break;
	case 21:
		if (!bCheats)
		{
			if (iClient >= 0)
				pWServer->Net_SendConsoleText(iClient, CStr("DebugImpulse is cheat protected."));
		}
		else if (Size >= 4)
		{
			const CStr Target = PayloadText(pData + 4, Size - 4);
			CWObject_Message Msg(0x110, int(ReadU32(pData)), 0, int16(iSelf));
			Msg.m_pData = (void*)Target.Str();
			Msg.m_DataSize = Target.Len() + 1;
			pWServer->Message_SendToTarget(Msg, Target.Str());
		}
		break;
	default:
		ConsoleWrite(CStr("(CWObject_Character::Char_ProcessControl) Unknown control: %d", int(Cmd.m_Cmd)));
		break;
	}
	return pWServer->Object_Get(iSelf) == this;
}

int CWObject_Character::Char_Summon(const CStr& _Template)
{
	if (!m_pWServer || _Template.Len() == 0)
		return 0;
	CMat4Dfp32 Mat = m_Pos;
	const CVec3Dfp32 At = m_Pos.GetRow(3) + m_Pos.GetRow(0) * 96.0f + CVec3Dfp32(0.0f, 0.0f, 32.0f);
	Mat.SetRow(3, At);
	const int iClient = m_pWServer->Player_GetClient(GetClientData(this) ? int(GetClientData(this)->m_iPlayer.Get()) : -1);
	const int iNew = m_pWServer->Object_Create(_Template.Str(), Mat, m_iObject);
	if (iNew <= 0 && iClient >= 0)
		m_pWServer->Net_SendConsoleText(iClient, CStr("Failed to summon %s", _Template.Str()));
	return iNew > 0 ? iNew : 0;
}

void CWObject_Character::Char_SetGodMode(bool _bOn, bool _bAttributes)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD)
		return;
	pCD->m_CharFlags = _bOn ? (pCD->m_CharFlags.Get() | 0x200u) : (pCD->m_CharFlags.Get() & ~0x200u);
	if (CRPG_Object_Char* pRPGChar = dynamic_cast<CRPG_Object_Char*>(m_spRPGObject.Get()))
	{
		pRPGChar->m_Flags = _bOn ? (pRPGChar->m_Flags | 1u) : (pRPGChar->m_Flags & ~1u);
		if (_bOn && _bAttributes)
		{
			pRPGChar->Health() = CRPG_Attrib(999.0f, 999.0f);
			pRPGChar->Mana() = CRPG_Attrib(999.0f, 999.0f);
		}
	}
}

void CWObject_Character::Char_ShowRPGWindow(int _iWindow, int _Mode)
{
	CWorld_Server* pWServer = m_pWServer;
	if (!pWServer || (m_StateFlags & STATEFLAGS_WAITSPAWN))
		return;
	const char* pWindow = nullptr;
	switch (_Mode)
	{
	case 0:
		pWindow = "";
		break;
	case 1:
		pWindow = _iWindow == 0 ? "inventory" : (_iWindow == 1 ? "gamestatus" : "control_info");
		break;
	case 2:
		pWindow = _iWindow == 1 ? "inventory" : "gamestatus";
		break;
	default:
		ConsoleWrite("ERROR: CMD_SHOWRPGWND");
		return;
	}
	// The game mode sets the window of the sender's player from the text.
	CWObject_Message Msg(0x82, 0, 0, int16(m_iObject));
	Msg.m_pParam0 = (void*)pWindow;
	Msg.m_pData = (void*)pWindow;
	Msg.m_DataSize = int32(strlen(pWindow) + 1);
	pWServer->Message_SendToTarget(Msg, "__GAMECONTROL__");
	// Closing releases the AI from the scripts' hold.
	if (_Mode == 0 && m_spAI)
		m_spAI->ClearScriptOnly();
	m_bRPGWindow = _Mode != 0;
}

void CWObject_Character::Char_CycleAGIDebugFlags(int _Shift)
{
	int Flags = Char_GetEnvValue("AGI_DEBUG_FLAGS", 0);
	const int Field = ((Flags >> _Shift) + 1) & 3;
	Flags = (Flags & ~(3 << _Shift)) | (Field << _Shift);
	Char_SetEnvValue("AGI_DEBUG_FLAGS", Flags);
	ConsoleWrite(CStr("AGIDebugFlags = <%s %s - %s %s>", (Flags & 1) ? "SERVER" : "server",
		(Flags & 2) ? "CLIENT" : "client", (Flags & 4) ? "PLAYER" : "player", (Flags & 8) ? "BOTS" : "bots"));
}

void CWObject_Character::Char_BotDebug(int _Command)
{
	CWorld_Server* pWServer = m_pWServer;
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pWServer || !pCD)
		return;
	switch (_Command)
	{
	case 104:
	{
		// The character the view points at, within 1000 units of the eye.
		const CVec3Dfp32 Eye = m_Pos.GetRow(3) + CVec3Dfp32(0.0f, 0.0f, fp32(pCD->m_PhysHeight.Get()));
		CCollisionInfo Info;
		Info.Clear();
		CWObject_Character* pBot = nullptr;
		if (pWServer->Phys_IntersectLine_2(Eye, Eye + m_Pos.GetRow(0) * 1000.0f, 0, OBJECT_FLAGS_CHARACTER, 0, &Info,
				m_iObject) &&
			Info.m_bIsValid)
			pBot = IsCharacter(pWServer, Info.m_iObject);
		if (pBot && pBot != this && Char_IsAlive(pBot) && pBot->IsBot())
		{
			pBot->m_iController = m_iObject;
			bool bKnown = false;
			for (int i = 0; i < m_liFollowers.Len(); i++)
				bKnown |= m_liFollowers[i] == pBot->m_iObject;
			if (!bKnown)
				m_liFollowers.Add(pBot->m_iObject);
			ConsoleWrite(CStr(m_Name) + CStr(" is taking control of ") + CStr(pBot->m_Name));
		}
		else
			ConsoleWrite("Can't take control of that");
		break;
	}
	case 105:
		for (int i = 0; i < m_liFollowers.Len(); i++)
			if (CWObject_Character* pBot = dynamic_cast<CWObject_Character*>(pWServer->Object_Get(m_liFollowers[i])))
				if (pBot->m_iController == m_iObject)
				{
					pBot->m_iController = 0;
					pBot->m_OrderMask = 0;
				}
		m_liFollowers.Clear();
		ConsoleWrite("Emancipation! Equal rights for bots!");
		break;
	default:
		// The path test, bot orders and the AI's own debug commands need the AI's bot
		// control, which the AI core does not have yet.
		break;
	}
}

void CWObject_Character::Char_ProcessControlCode(int _Code, int _p0, int _p1, int _p2)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD || !m_pWServer)
		return;
	(void)_p2;
	const bool bCheats = Char_CheatsEnabled(m_pWServer) != 0;
	CQuorvel_Camera& Cam = pCD->m_Camera;
	const CVec3Dfp32 Eye = m_Pos.GetRow(3) + CVec3Dfp32(0.0f, 0.0f, fp32(pCD->m_PhysHeight.Get()));
	const fp32 k = 6.2000124e-05f; // the float nearest 1 / 127^2
	auto TurnInput = [&] {
		const fp32 a = fp32(int8(_p0)), b = fp32(int8(_p1));
		Cam.m_FreeLookInput = CVec3Dfp32(a * M_Fabs(a) * k, b * M_Fabs(b) * k, 0.0f);
	};
	switch (_Code)
	{
	case 36:
	case 85:
	case 87:
	case 94:
		break;
	// Items.
	case 50: NextItem(0, 0); break;
	case 51: NextItem(0, 1); break;
	case 53: NextItem(1, 0); break;
	case 54: NextItem(1, 1); break;
	case 52:
		if (!SelectItem(_p0, 0))
		{
			const int iClient = m_pWServer->Player_GetClient(pCD->m_iPlayer);
			if (iClient >= 0)
				m_pWServer->Net_SendConsoleText(iClient, CStr("Can't equip ") + CStr("item %x", _p0));
		}
		break;
	case 73: SelectItem((_p1 & 0xFF) * 256 + (_p0 & 0xFF), _p2 != 0); break;
	case 80:
		// The weapon hand's models shown or hidden, and both hands' models anew.
		pCD->m_ItemModelMask = uint8(pCD->m_ItemModelMask.Get() ^ 0x0F);
		OnUpdateItemModel(0);
		OnUpdateItemModel(1);
		break;
	// Targeting.
	case 82:
		pCD->SelectTarget_ScreenSpace(this, m_pWServer, fp32(int8(_p0)) * 0.007874016f,
			fp32(int8(_p1)) * 0.007874016f, 0);
		break;
	case 83: pCD->SelectTarget_ScreenSpace(this, m_pWServer, (_p0 == 1) ? 1.0f : -1.0f, 0.0f, 1); break;
	case 60:
		Char_AnswerDialogue(_p0);
		break;
	case 62:
		Char_SkipCutscene();
		break;
	case 72:
		Char_ShowRPGWindow(_p0, _p1);
		break;
	case 74:
	{
		CRPG_Object_Char* pRPGChar = dynamic_cast<CRPG_Object_Char*>(m_spRPGObject.Get());
		if (!pRPGChar || !pRPGChar->CombineItems(_p0, _p1, m_iObject))
			ConsoleWrite("ERROR: Something went wrong when calling CRPG_Object_Char::CombineItems()");
		break;
	}
	case 75:
	{
		CRPG_Object_Char* pRPGChar = dynamic_cast<CRPG_Object_Char*>(m_spRPGObject.Get());
		if (!pRPGChar || !pRPGChar->SplitItem(_p0, m_iObject))
			ConsoleWrite("ERROR: Something went wrong when calling CRPG_Object_Char::SplitItem()");
		break;
	}
	case 101:
	{
		// The head cap flies off.
		const CWAGI_Context HeadcapContext(this, m_pWServer, pCD->GetScaledTime(pCD->m_GameTime), 0.05f);
		pCD->LaunchHeadcap(&HeadcapContext);
		break;
	}
	case 32:
	case 44:
		Char_ToggleNoclip(_Code == 32 ? CHAR_PHYS_NOCLIP : CHAR_PHYS_NOCLIP_BOX);
		if (_Code == 32)
		{
			pCD->m_FPLook.k[1] = 0.0f;
			pCD->m_ResetPitch = 1;
			if (m_ClientFlags & CLIENTFLAGS_NOCLIP)
				Cam.Clear();
			else
				Cam.DevModeLock(Eye - m_Pos.GetRow(0) * (2.0f * fp32(pCD->m_PhysWidth.Get())));
		}
		break;
	case 33:
		m_bMovementDebug = !m_bMovementDebug;
		break;
	case 34:
		if (bCheats)
			Char_SetGodMode(!(pCD->m_CharFlags.Get() & 0x200), true);
		else
		{
			CPlayer* pPlayer = m_pWServer->Player_Get(pCD->m_iPlayer);
			m_pWServer->Net_SendConsoleText(-1,
				CStr("%s %s", pPlayer ? pPlayer->m_Name.Str() : "", "tried to cheat."));
		}
		break;
	case 56:
		if (!(m_ClientFlags & (CLIENTFLAGS_NOCLIP | CLIENTFLAGS_NOCLIP2)))
		{
			CWO_DamageMsg Msg(10000, 0);
			// the character hurts itself
			Msg.Send(m_iObject, m_iObject, m_pWServer);
		}
		break;
	case 70:
		TurnInput();
		break;
	case 71:
		Cam.DevModeLock(Eye);
		break;
	case 78:
		Cam.m_Flags ^= CQuorvel_Camera::FLAGS_COMBATFRAMING;
		break;
	case 84:
		pCD->m_ControlByte = uint8(_p0);
		TurnInput();
		break;
	case 89:
		m_pWServer->Message_SendToObject(CWObject_Message(0x105e, 0, 0, int16(m_iObject)), m_iObject);
		break;
	case 96:
	{
		const CVec3Dfp32 p = m_Pos.GetRow(3);
		const CStr Text = CStr("Pos: (%.0f,%.0f,%.0f)", p.k[0], p.k[1], p.k[2]);
		Char_ConExecute(CStr("clntscrmsg ") + Char_QuoteConsoleText(Text) + CStr(",5.0"));
		break;
	}
	case 97:
		pCD->m_GraphValue = fp32(_p0);
		break;
	case 100:
	{
		const char* pImpulse = _p0 ? "DUMMYSTATES.ACTION_CUSTOMB" : "DUMMYSTATES.ACTION_CUSTOMA";
		CWObject_Message Msg(OBJMSG_CHAR_MOVETOKEN, 0, 0, int16(m_iObject));
		Msg.m_pData = (void*)pImpulse;
		Msg.m_DataSize = int32(strlen(pImpulse) + 1);
		m_pWServer->Message_SendToObject(Msg, m_iObject);
		break;
	}
	case 102:
	{
		const int iGame = m_pWServer->Object_FindGameControl();
		if (iGame > 0)
			m_pWServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_SETTIMESCALE, 20, 100, int16(m_iObject)), iGame);
		break;
	}
	case 103:
		Cam.SetFixedFOV(fp32(_p0));
		Cam.m_TargetFOV = fp32(_p0);
		pCD->m_CameraFOV = fp32(_p0);
		pCD->m_ViewportFOV = uint8(_p0);
		break;
	// Debug and cheat codes: only while the server allows cheats (every client may send
	// them, and they change host settings or end the level).
	case 35: case 55: case 86: case 90: case 91: case 92: case 93: case 95: case 98: case 99: case 120:
		if (!bCheats)
			break;
		if (_Code == 90 || _Code == 91)
		{
			int Gore = Char_GetOptionValue("GAME_BLOOD", 1) + (_Code == 90 ? 1 : -1);
			Gore = Gore < 0 ? 0 : (Gore > 5 ? 5 : Gore);
			Char_SetOptionValue("GAME_BLOOD", Gore);
			Char_ConExecute(CStr("clntscrmsg ") + Char_QuoteConsoleText(CStr("Gore Level %i", Gore)) + CStr(",3.0"));
		}
		else if (_Code == 93)
			Char_SetGodMode(_p0 != 0, false);
		else if (_Code == 55)
		{
			// A copy of this character that follows it.
			const int iNew = Char_Summon(m_TemplateName);
			// The copy is a character by class before it has spawned and taken the
			// character's physics flags, so it is recognised by its class.
			if (CWObject_Character* pNew = iNew > 0 ? dynamic_cast<CWObject_Character*>(m_pWServer->Object_Get(iNew)) : nullptr)
			{
				m_liFollowers.Add(iNew);
				pNew->m_iController = m_iObject;
			}
		}
		else if (_Code == 86)
		{
			// Skills 3..22 only; the level is held to the skill's highest.
			if (CRPG_Object_Char* pRPGChar = dynamic_cast<CRPG_Object_Char*>(m_spRPGObject.Get()))
				if (_p0 >= SKILL_COMBO1 && _p0 <= SKILL_MELEE)
					pRPGChar->SetSkillLevel(_p0, _p1);
		}
		else if (_Code == 92)
		{
			if (CRPG_Object_Char* pRPGChar = dynamic_cast<CRPG_Object_Char*>(m_spRPGObject.Get()))
			{
				if (_p0)
					pRPGChar->AddItem("item_cheatsword", 1, false, m_iObject);
				else
					pRPGChar->RemoveItemByName(m_iObject, "item_cheatsword");
			}
		}
		else if (_Code == 98 || _Code == 99)
			Char_CycleAGIDebugFlags(_Code == 98 ? 0 : 2);
		else if (_Code == 120)
			Char_BotDebugAI(_p0, _p1);
		else if (_Code == 95)
		{
			const int iGame = m_pWServer->Object_FindGameControl();
			if (iGame > 0)
				m_pWServer->Message_SendToObject(CWObject_Message(0x8b, 0, 0, int16(m_iObject)), iGame);
		}
		else if (_Code == 35)
		{
			ConsoleWrite("-------------------------------------------------------------------");
			ConsoleWrite(CStr(" RPG-Dump %s", m_Name));
			if (m_spRPGObject)
				m_spRPGObject->Dump(0);
			ConsoleWrite("-------------------------------------------------------------------");
		}
		break;
	default:
		ConsoleWrite(CStr("(CWObject_Character::Char_ProcessControl) Unknown CONTROL_CMD: %d", _Code));
		break;
	}
}

bool CWObject_Character::OnPumpControl()
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD || !m_pWServer)
		return true;
	CWorld_Server* pWServer = m_pWServer;
	const int iSelf = m_iObject;

	// The objects the character may touch this tick.
	int iSel = -1;
	const bool bSelection = GetPhysType() <= CHAR_PHYS_ANIM_FULL;
	if (bSelection)
	{
		iSel = pWServer->Selection_PushEmpty();
		CBox3Dfp32 Box;
		pWServer->Phys_GetPhysBox(m_PhysState, m_Pos, Box);
		Box.Expand(Box.m_Min + m_PhysVelocity);
		Box.Expand(Box.m_Max + m_PhysVelocity);
		pWServer->Selection_AddBoundBox(iSel, m_PhysState.m_ObjectIntersectFlags | m_PhysState.m_ObjectFlags,
			Box.m_Min - CVec3Dfp32(16.0f, 16.0f, 16.0f), Box.m_Max + CVec3Dfp32(16.0f, 16.0f, 16.0f));
		pWServer->Selection_RemoveOnIndex(iSel, iSelf);
		pCD->m_iMoveSelection = iSel;
	}
	struct CFinish
	{
		CWorld_Server* m_pW;
		CWO_Character_ClientData* m_pCD;
		bool m_bSel;
		~CFinish()
		{
			if (m_bSel)
			{
				m_pW->Selection_Pop();
				m_pCD->m_iMoveSelection = -1;
			}
		}
	} Finish {pWServer, pCD, bSelection};

	// The wanted look from the current orientation.
	{
		const CVec3Dfp32 a = Char_GetAnglesFromMatrix(m_Pos);
		pCD->m_FPLook.k[1] = a.k[1];
		pCD->m_FPLook.k[2] = a.k[2];
		if (pCD->m_ResetPitch)
		{
			pCD->m_FPLook.k[1] = 0.0f;
			pCD->m_MoveLook.k[1] = 0.0f;
			pCD->m_ResetPitch = 0;
		}
		Char_UpdateLook(this, pCD, pWServer, 0.0f);
	}
	const CVec3Dfp32 LookBefore = pCD->m_MoveLook;

	// The frame of this tick.
	const CControlFrame* pFrame = nullptr;
	CPlayer* pPlayer = IsPlayer() ? pWServer->Player_Get(pCD->m_iPlayer) : nullptr;
	const bool bConnected = pPlayer && pWServer->Player_GetClient(pCD->m_iPlayer) >= 0;
	const CControlFrame* pPlayerFrame = nullptr;
	CControlFrame ControllerFrame;
	if (bConnected)
	{
		pPlayerFrame = pWServer->Player_GetControlFrame(pCD->m_iPlayer);
		if (!pPlayerFrame)
			pPlayerFrame = &pPlayer->m_ControlFrame;
		// Acknowledge the last whole command of the frame.
		int Pos = 0;
		CCmd Cmd;
		int LastID = -1;
		while (pPlayerFrame->GetCmd(Pos, Cmd))
			LastID = Cmd.m_ID;
		if (LastID >= 0)
			pPlayer->m_LastCmdID = LastID;
		if (m_bAIControl)
		{
			// Under AI control the player's commands only reach the game mode.
			const int iGame = pWServer->Object_FindGameControl();
			Pos = 0;
			while (pPlayerFrame->GetCmd(Pos, Cmd))
			{
				if (Cmd.m_Cmd == 0 && Cmd.m_Size > 0 && Cmd.m_Data[0] == 62)
					Char_SkipCutscene();
				if (iGame > 0)
				{
					CWObject_Message Msg(OBJMSG_GAME_CLIENTCOMMAND, pCD->m_iPlayer.Get(), iSelf);
					Msg.m_pData = &Cmd;
					Msg.m_DataSize = int32(sizeof(CCmd));
					pWServer->Message_SendToObject(Msg, iGame);
				}
			}
		}
	}
	if (!m_bAIControl && pCD->m_bStoredFrame)
		pFrame = &pCD->m_StoredFrame;
	else if (!m_bAIControl && pPlayerFrame && !IsBot())
	{
		pFrame = pPlayerFrame;
		if (m_spAI)
			m_spAI->OnRefresh(true);
	}
	else if (m_iController > 0)
	{
		if (m_spAI)
			m_spAI->OnRefresh(true);
		CWObject* pController = pWServer->Object_Get(m_iController);
		if (!pController || !Char_IsAlive(pController))
		{
			m_iController = 0;
			m_OrderMask = 0;
		}
		// The controller's commands for this character: the AI writes them into a
		// fresh frame from the order mask, which is handed over once.
		else if (m_spAI)
		{
			ControllerFrame.m_MsgSize = 0;
			m_spAI->OnBotControl(&ControllerFrame, int(m_OrderMask), m_iController);
			if (pWServer->Object_Get(iSelf) != this)
				return true;
			pFrame = &ControllerFrame;
		}
		m_OrderMask = 0;
	}
	else if (!bConnected || m_bAIControl || IsBot())
	{
		if (m_spAI)
		{
			m_spAI->OnRefresh(false);
			if (pWServer->Object_Get(iSelf) != this)
				return true;
			pFrame = m_spAI->GetControlFrame();
		}
	}
	m_bAIControlChanged = 0;

	const fp32 TickLen = 0.05f;
	if (pFrame && pFrame->m_MsgSize > 0)
	{
		pCD->m_MoveVector = (m_ClientFlags & CLIENTFLAGS_INPUTFROZEN) ? CVec3Dfp32(0.0f, 0.0f, 0.0f) : pCD->m_ControlMove;
		int LastTime = 0;
		int Pos = 0;
		// Each command is consumed exactly once: the read position only moves forward
		// and a command not whole ends the frame.
		while (Pos < pFrame->m_MsgSize)
		{
			int HPos = Pos, Kind = 0, Size = 0, Time = 0;
			if (!pFrame->GetCmdHeader(HPos, Kind, Size, Time))
				break;
			if (Time > 128)
				Time = 128;
			// The tick is cut only where a command changes what the body does, as
			// the client's prediction cuts it: a move split elsewhere would land
			// apart from the predicted one while the body speeds up or slows down.
			if (Time > LastTime && Phys_ControlAffectsMovement(*pFrame, Pos, this, pCD))
			{
				const fp32 dt = fp32(Time - LastTime) / 128.0f;
				Phys_Move(iSel, this, pCD, pWServer, dt, false);
				if (pWServer->Object_Get(iSelf) != this)
					return false;
				pCD->m_GameTime = pCD->m_GameTime + CFixedTime(dt * TickLen);
				LastTime = Time;
			}
			pCD->m_TickFraction += uint32(Time);
			const int Before = Pos;
			if (!Char_ProcessControl(*pFrame, Pos))
				return false;
			if (Pos <= Before)
				break;
			pCD->m_MoveVector =
				(m_ClientFlags & CLIENTFLAGS_INPUTFROZEN) ? CVec3Dfp32(0.0f, 0.0f, 0.0f) : pCD->m_ControlMove;
			// The anim graph's press handling takes the new press bits.
			if (Char_IsAlive(this))
			{
				const CWAGI_Context PressContext(this, pWServer, pCD->GetScaledTime(pCD->m_GameTime),
					TickLen * pCD->m_TimeScale.m_Scale);
				pCD->RefreshPress(&PressContext, pCD->m_PressBits, pCD->m_LastPressBits);
				// The use message may have removed the character.
				if (pWServer->Object_Get(iSelf) != this)
					return false;
			}
			pCD->m_LastPressBits = pCD->m_PressBits;
		}
		if (LastTime < 128)
			Phys_Move(iSel, this, pCD, pWServer, fp32(128 - LastTime) / 128.0f, false);
		pCD->m_TickFraction++;
	}
	else
	{
		pCD->m_PressBits = 0;
		pCD->m_MoveVector = CVec3Dfp32(0.0f, 0.0f, 0.0f);
		Phys_Move(iSel, this, pCD, pWServer, 1.0f, false);
	}
	if (pWServer->Object_Get(iSelf) != this)
		return true;

	Char_UpdateLook(this, pCD, pWServer, 1.0f);
	if ((pCD->IsInFirstPersonMode(nullptr) || (m_ClientFlags & CLIENTFLAGS_NOCLIP)) &&
		!(m_ClientFlags & CLIENTFLAGS_NOBODYTURN) && (pCD->m_MoveLook - LookBefore).LengthSqr() > 1e-10f)
	{
		CMat4Dfp32 Rot;
		Rot.Unit();
		CVec3Dfp32(0.0f, pCD->m_MoveLook.k[1], pCD->m_MoveLook.k[2]).CreateMatrixFromAngles(0, Rot);
		pWServer->Object_SetRotation(iSelf, Rot);
	}
	return true;
}
