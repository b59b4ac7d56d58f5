// Bringing a finished character into play: its anim graph, the spawn flags, a place
// where its body fits, the game mode told, the mount trigger, the spawn sound and
// effects, and the per-player and per-level counters.
#include "WObj_Char.h"

#include "Misc/MConsole_Write.h"
#include "MMisc.h"
#include "Server/WServer.h"
#include "Server/WServer_Core.h"
#include "WObj_CharClientData.h"
#include "Wrpg/WRPGChar.h"

namespace
{
// The offsets of the placement search, in order: for i, j, k each 0, 1, 2 (i
// outermost) a(n) = 1 - (n XOR 1) gives 0, 1, -2; the offset is (a(i), a(j), a(k) x
// 0.5), the zero offset left out.
int SpawnAxis(int _n) { return 1 - (_n ^ 1); }
} // namespace

void CWObject_Character::Char_Spawn(int _PhysType)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	if (!pCD || !m_pWServer)
		return;
	CWorld_Server* pServer = m_pWServer;

	// 1. The anim graph resolves its graph and list.
	{
		const CFixedTime Now = CFixedTime(pServer->GetGameTime());
		CWAGI_Context Context(this, pServer, pCD->GetScaledTime(Now), pServer->GetGameTickTime());
		pCD->m_AnimGraph.RefreshAllResources(Context);
	}

	// 2. Dead or alive.
	int PhysType = _PhysType;
	if (m_StateFlags & STATEFLAGS_SPAWNDEAD)
	{
		static const char s_Impulse[] = "DummyResponse.Action_SpawnDead";
		CWObject_Message Msg(OBJMSG_CHAR_MOVETOKEN, 0, 0, -1);
		Msg.m_pData = const_cast<char*>(s_Impulse);
		Msg.m_DataSize = int32(sizeof(s_Impulse));
		pServer->Message_SendToObject(Msg, m_iObject);
		m_ClientFlags = (m_ClientFlags | CLIENTFLAGS_DEAD) & ~uint32(CWO_CLIENTFLAGS_INVISIBLE);
		PhysType = CHAR_PHYS_DEAD;
	}
	else
		m_ClientFlags &= ~(uint32(CLIENTFLAGS_DEAD) | uint32(CWO_CLIENTFLAGS_INVISIBLE));
	m_DirtyMask |= DIRTY_CLIENTFLAGS;

	// 3-4. The spawn flags.
	m_StateFlags &= ~uint32(STATEFLAGS_WAITSPAWN);
	if (m_StateFlags & STATEFLAGS_NOCROUCH)
	{
		pCD->m_CharFlags = pCD->m_CharFlags | CHARFLAGS_NOCROUCH;
		m_ClientFlags |= CLIENTFLAGS_NOCROUCH;
		m_DirtyMask |= DIRTY_CLIENTFLAGS;
	}
	if (m_StateFlags & STATEFLAGS_ALWAYSVISIBLE)
	{
		m_ClientFlags |= CWO_CLIENTFLAGS_LINKINFINITE;
		m_DirtyMask |= DIRTY_CLIENTFLAGS;
	}
	if (m_StateFlags & STATEFLAGS_NOBLINK)
		pCD->m_CharFlags = pCD->m_CharFlags | CHARFLAGS_NOBLINK;

	// 5-6. A place where the body fits.
	if (!Spawn_Place(PhysType))
		return;

	// 7. The game mode hears of it.
	const int iGameControl = pServer->Object_FindGameControl();
	if (iGameControl > 0)
		pServer->Message_SendToObject(CWObject_Message(OBJMSG_GAME_GETSTATE, 0, 0, -1), iGameControl);

	// 8. Bots and ambidextrous characters take an item into each hand.
	if (IsBot() || (pCD->m_CharFlags & CHARFLAGS_AMBIDEXTROUS))
		if (CRPG_Object_Char* pRPGChar = dynamic_cast<CRPG_Object_Char*>(m_spRPGObject.Get()))
			for (int iHand = 0; iHand < 3; iHand++)
				pRPGChar->EquipSelectedItem(m_iObject, iHand, iHand);

	// 9. A mount trigger rides along.
	if (m_StateFlags & STATEFLAGS_MOUNTABLE)
	{
		m_iMountTrigger = pServer->Object_Create("trigger_mount", m_Pos, m_iObject);
		if (m_iMountTrigger > 0)
			pServer->Object_AddChild(m_iObject, m_iMountTrigger);
	}

	// 10. The control heading follows the position's forward axis.
	{
		const CVec3Dfp32 Forward = m_Pos.GetRow(0);
		pCD->m_MoveLook.k[2] = 1.0f - CVec2Dfp32(Forward.k[0], Forward.k[1]).GetAngle();
	}

	// 11.
	m_ClientFlags |= CWO_CLIENTFLAGS_SENDVELOCITY | CWO_CLIENTFLAGS_SENDROTVELOCITY | CWO_CLIENTFLAGS_ROTATEDVISBOX;
	pCD->m_SpawnTick = 0;
	pCD->m_SpawnTick = pCD->m_CreationTick;
	pCD->m_SpawnTick.MarkDirty();

	// 12. The spawn sound.
	if (m_SpawnSound)
		pServer->Sound_At(m_Pos.GetRow(3), m_SpawnSound, 0, 0, 1.0f, m_iObject, CVec3Dfp32(0.0f, 0.0f, 0.0f));

	// 13-14. One centre and one ground spawn effect.
	if (m_lSpawnEffectsCenter.Len())
	{
		const CStr& Name = m_lSpawnEffectsCenter[MRTC_Rand() % m_lSpawnEffectsCenter.Len()];
		CMat4Dfp32 Mat = m_Pos;
		const CBox3Dfp32& Box = m_PhysAbsBoundBox;
		Mat.SetRow(3, (Box.m_Min + Box.m_Max) * 0.5f);
		pServer->Object_Create(Name.Str(), Mat, m_iObject);
	}
	if (m_lSpawnEffectsGround.Len())
	{
		const CStr& Name = m_lSpawnEffectsGround[MRTC_Rand() % m_lSpawnEffectsGround.Len()];
		pServer->Object_Create(Name.Str(), m_Pos, m_iObject);
	}

	// 15. The player's spawn count; the first spawn in a level tells the game mode.
	if (pCD->m_iPlayer != -1 && pServer->Player_Get(pCD->m_iPlayer))
	{
		const int iClient = pServer->Player_GetClient(pCD->m_iPlayer);
		if (CRegistry* pVars = (iClient >= 0) ? pServer->Registry_GetClientVar(iClient) : nullptr)
		{
			const int nSpawns = pVars->GetValuei("character_spawncount", 0);
			if (nSpawns == 0)
			{
				const int iGame = pServer->Game_GetObjectIndex();
				if (iGame > 0)
					pServer->Message_SendToObject(CWObject_Message(OBJMSG_GAME_GETSTATE, 0, 0, -1), iGame);
			}
			pVars->SetKeyi("character_spawncount", nSpawns + 1);
		}
	}

	// 16. A running time scale reaches the character at once.
	const fp32 TimeScale = pServer->GetTimeScale();
	if (TimeScale != 1.0f)
		OnMessage(CWObject_Message(OBJMSG_CHAR_SETTIMESCALE, WObj_TruncToInt(fp64(TimeScale) * 100.0), 0, int16(m_iObject)));

	// 17-19. Enemies: none in a world without them; each living one counted once.
	const bool bAI = pCD->m_iPlayer == -1;
	if (Char_GetEnvValue("DISPLAYDAMAGE", 0) != 0)
		m_bDisplayDamage = 1;
	if (bAI && Char_GetEnvValue("NOENEMIES", 0) != 0)
	{
		// Destroyed before it is counted, so the count of living enemies stays true.
		pServer->Object_Destroy(m_iObject);
		return;
	}
	if (bAI)
		Char_CountEnemyIn();

	// 20. The fade-in.
	if (m_FadeInDuration != 0)
	{
		pCD->m_Fade = uint8(0);
		const uint8 Ticks = uint8(m_FadeInDuration < 0 ? 0 : (m_FadeInDuration > 255 ? 255 : m_FadeInDuration));
		pCD->m_FadeLength = Ticks;
		pCD->m_FadeTicksLeft = Ticks;
		pCD->m_FadeTarget = 255;
	}

	// 21. The spawn effect of the spawn duration.
	if (m_SpawnDuration != 0)
		pServer->Message_SendToObject(CWObject_Message(OBJMSG_CHAR_SPAWNEFFECT, 2, 0, int16(m_iObject)), m_iObject);
}

bool CWObject_Character::Spawn_Place(int& _PhysType)
{
	CWO_Character_ClientData* pCD = GetClientData(this);
	CWorld_Server* pServer = m_pWServer;
	if (pCD->m_iPlayer == -1)
	{
		m_DirtyMask |= DIRTY_CLIENTFLAGS;
		if ((m_ClientFlags & CLIENTFLAGS_GHOST) && Char_SetPhysics(this, pServer, pServer, _PhysType))
			return true;
		const CVec3Dfp32 Origin = m_Pos.GetRow(3);
		// Each candidate is reached without a test of the old body there: the new body
		// is what is tested.
		auto MoveTo = [&](const CVec3Dfp32& _Pos) {
			CMat4Dfp32 Mat = m_Pos;
			Mat.SetRow(3, _Pos);
			pServer->Object_SetPosition_2(m_iObject, Mat, false);
		};
		static const fp32 s_lRadii[3] = {4.0f, 16.0f, 64.0f};
		for (fp32 d : s_lRadii)
			for (int i = 0; i < 3; i++)
				for (int j = 0; j < 3; j++)
					for (int k = 0; k < 3; k++)
					{
						if (i == 0 && j == 0 && k == 0)
							continue;
						const CVec3Dfp32 Offset(fp32(SpawnAxis(i)), fp32(SpawnAxis(j)), fp32(SpawnAxis(k)) * 0.5f);
						MoveTo(Origin + Offset * d);
						if (Char_SetPhysics(this, pServer, pServer, _PhysType))
							return true;
					}

		// Nowhere: a marker stands where the character should have been.
		MoveTo(Origin);
		CMat4Dfp32 Mat = m_Pos;
		Mat.SetRow(3, Origin);
		const int iMarker = pServer->Object_Create("Model", Mat);
		if (iMarker > 0)
			pServer->Object_SetModel(iMarker, m_iModel[0], 0);
		else
			pServer->Object_Create("CoordinateSystem", Mat);
		ConsoleWrite(CStr("Computer controlled character could not be placed (%s, %s, %s)", m_Name, m_TemplateName.Str(),
			pCD->m_Name.Get().Str()));
		m_iSound[0] = m_iSound[1] = 0;
		pServer->Object_Destroy(m_iObject);
		return false;
	}

	const int iClient = pServer->Player_GetClient(pCD->m_iPlayer);
	if (iClient >= 0)
		pServer->Registry_GetClientNetReg(iClient, 7);
	if (!Char_SetPhysics(this, pServer, pServer, _PhysType))
	{
		ConsoleWrite(CStr("\xA7" "cf80WARNING: Player could not be placed, using 'noclip'. (") + m_Pos.GetRow(3).GetString() +
			CStr(")"));
		_PhysType = CHAR_PHYS_NOCLIP;
		Char_SetPhysics(this, pServer, pServer, CHAR_PHYS_NOCLIP);
	}
	return true;
}

void CWObject_Character::Char_CountEnemyIn()
{
	if (m_bCountedEnemy)
		return;
	m_bCountedEnemy = 1;
	Char_SetOptionValue("NUMENEMIES", Char_GetOptionValue("NUMENEMIES", 0) + 1);
}

void CWObject_Character::Char_CountEnemyOut()
{
	if (!m_bCountedEnemy)
		return;
	m_bCountedEnemy = 0;
	const int n = Char_GetOptionValue("NUMENEMIES", 0);
	Char_SetOptionValue("NUMENEMIES", n > 0 ? n - 1 : 0);
}
