// Ambient sound sources with their looping and random sounds and deferred spawn, the
// relay that passes spawn, impulse and model messages to its children, and the
// position markers (player start, intermission point, teleport destination).
#include "WObj_System.h"

#include "Server/WServer.h"
#include "WMapData.h"

#include "MMisc.h"
#include "MRTC_CallGraph.h"
#include "Misc/MRegistry.h"

MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Sound, CWObject_Model);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_System, CWObject);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Info_Player_Start, CWObject);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Info_Intermission, CWObject_Info_Player_Start);
MRTC_IMPLEMENT_DYNAMIC_WOBJECT(CWObject_Info_Teleport_Destination, CWObject);

namespace
{
// A random fraction 0..1, both ends included, drawn afresh.
fp64 RandomFraction() { return fp64(MRTC_Rand()) * (1.0 / 32767.0); }

// The random-sound slot (0-2) and field of a RANDOMSOUNDn_... key: 'S' sound, 'X'
// maximum, 'N' minimum; -1 for another key.
int RandomSoundKey(const CStr& _Name, char& _Field)
{
	// The whole name must match, so RANDOMSOUND1_MAXTIME gives slot 1 with field 'X', while
	// RANDOMSOUND3_SOUND matches nothing. _Field is written only on a match, so a caller has to
	// test the returned slot before reading it.
	static const char* const s_lpFields[][2] = {{"_SOUND", "S"}, {"_MAXTIME", "X"}, {"_MINTIME", "N"}};
	for (int n = 0; n < CWO_SOUND_NUMRANDOM; n++)
		for (const auto& Field : s_lpFields)
			if (_Name == CStr("RANDOMSOUND%d%s", n, Field[0]))
			{
				_Field = Field[1][0];
				return n;
			}
	return -1;
}

// Seconds from a key as ticks of 0.05 s.
int32 SecondsToTicks(const CStr& _Value) { return WObj_TruncToInt(_Value.Val_fp8() * 20.0); }
} // namespace

// ---------------------------------------------------------------------------------
// CWObject_Sound
// ---------------------------------------------------------------------------------
CWObject_Sound::CWObject_Sound() : m_bWaitSpawn(0)
{
	m_liLoopSounds[0] = m_liLoopSounds[1] = 0;
	for (int n = 0; n < CWO_SOUND_NUMRANDOM; n++)
	{
		m_liRandomSounds[n] = 0;
		// At 0.05 s a tick the defaults of 1199 and 599 ticks are 59.95 s and 29.95 s.
		m_lRandomMax[n] = CWO_SOUND_DEFAULTMAXTICKS;
		m_lRandomMin[n] = CWO_SOUND_DEFAULTMINTICKS;
		m_lNextPlay[n] = 0;
	}
}

// Keys are only stored here, because WAITSPAWN may come after the sounds it has to hold back.
// SOUND and SOUND1 are caught before the base class sees them; CWObject_Model would write them
// straight into m_iSound and so bypass the wait.
void CWObject_Sound::OnEvalKey(const CRegistry* _pKey)
{
	const CStr Name = _pKey->GetThisName();
	const CStr Value = _pKey->GetThisValue();
	CMapData* pMapData = GetMapData();
	// Without map data the index is 0, which the rest of the class reads as an empty slot.
	auto SoundIndex = [&]() { return pMapData ? pMapData->GetResourceIndex_Sound(Value.Str()) : 0; };
	char Field = 0;
	const int iRandom = RandomSoundKey(Name, Field);
	if (iRandom >= 0)
	{
		if (Field == 'S')
			m_liRandomSounds[iRandom] = SoundIndex();
		else if (Field == 'X')
			m_lRandomMax[iRandom] = SecondsToTicks(Value);
		else
			m_lRandomMin[iRandom] = SecondsToTicks(Value);
	}
	else if (Name == "SOUND" || Name == "SOUND0")
		m_liLoopSounds[0] = SoundIndex();
	else if (Name == "SOUND1")
		m_liLoopSounds[1] = SoundIndex();
	else if (Name == "WAITSPAWN")
		m_bWaitSpawn = Value.Val_int() != 0;
	else
		CWObject_Model::OnEvalKey(_pKey);
}

void CWObject_Sound::OnFinishEvalKeys()
{
	if (!m_bWaitSpawn)
	{
		Sound_Spawn();
		return;
	}
	// Nothing is heard or refreshed while waiting: m_iSound is still unset by the sound keys, and
	// Sound_Spawn lifts these flags once OBJMSG_SPAWN arrives.
	m_DirtyMask |= 0x01;
	m_ClientFlags |= CWO_CLIENTFLAGS_INVISIBLE | CWO_CLIENTFLAGS_NOREFRESH;
}

void CWObject_Sound::Sound_Spawn()
{
	// Cleared first, so that a second OBJMSG_SPAWN is answered with 0 and does not reschedule the
	// sounds.
	m_bWaitSpawn = 0;
	const fp64 Tick = m_pWServer ? fp64(m_pWServer->GetGameTick()) : 0.0;
	bool bRandom = false;
	for (int n = 0; n < CWO_SOUND_NUMRANDOM; n++)
	{
		if (!m_liRandomSounds[n])
			continue;
		bRandom = true;
		// Key values are unchecked until here. A minimum of at least 1 puts the next play on a
		// later tick, and a maximum no smaller than the minimum keeps the interval in OnRefresh
		// from going negative: 200 and 100 ticks become a fixed interval of 200.
		if (m_lRandomMin[n] <= 0)
			m_lRandomMin[n] = 1;
		if (m_lRandomMax[n] < m_lRandomMin[n])
			m_lRandomMax[n] = m_lRandomMin[n];
		// The first play ignores the minimum, which spreads out sources that spawn together. At
		// tick 100 with a maximum of 1199 it falls between ticks 101 and 1300.
		m_lNextPlay[n] = WObj_TruncToInt(Tick + RandomFraction() * fp64(m_lRandomMax[n]) + 1.0);
	}
	m_iSound[0] = int16(m_liLoopSounds[0] & 0xFFFF);
	m_iSound[1] = int16(m_liLoopSounds[1] & 0xFFFF);

	if (bRandom)
	{
		// Random sounds are played from OnRefresh, so NOREFRESH has to go as well. Looping sounds
		// travel with the object and need it visible, no more.
		m_DirtyMask |= 0x01;
		m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_INVISIBLE | CWO_CLIENTFLAGS_NOREFRESH);
	}
	else if (m_liLoopSounds[0] || m_liLoopSounds[1])
	{
		m_DirtyMask |= 0x01;
		m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_INVISIBLE);
	}
	else
		return;
	if (m_pWServer)
		m_pWServer->Object_SetDirty(m_iObject, 0xFFFF);
}

mint CWObject_Sound::OnMessage(const CWObject_Message& _Msg)
{
	switch (_Msg.m_Msg)
	{
	case OBJSYSMSG_GETDEBUGSTRING:
		// The size test guards the cast below: the sender's buffer must be a CStr. The base class
		// answers first and its text is then replaced.
		if (m_bWaitSpawn && _Msg.m_pData && _Msg.m_DataSize == int32(sizeof(CStr)))
		{
			CWObject_Model::OnMessage(_Msg);
			*(CStr*)_Msg.m_pData = "Waiting for spawn";
			return 1;
		}
		return CWObject::OnMessage(_Msg);
	case OBJMSG_SPAWN:
		if (!m_bWaitSpawn)
			return 0;
		Sound_Spawn();
		return 1;
	case OBJMSG_MODEL_SETFLAGS: CWObject_Model::OnMessage(_Msg); return 1;
	default: return CWObject::OnMessage(_Msg);
	}
}

void CWObject_Sound::OnRefresh()
{
	MRTC_ProfileScope Scope("CWObject_Sound::OnRefresh");
	if (!m_pWServer)
		return;
	const int Tick = m_pWServer->GetGameTick();
	for (int n = 0; n < CWO_SOUND_NUMRANDOM; n++)
	{
		// An overdue sound plays once and is rescheduled from the current tick, so missed
		// intervals are not made up.
		if (!m_liRandomSounds[n] || Tick < m_lNextPlay[n])
			continue;
		m_pWServer->Sound_At(m_LinkedPos.GetRow(3), m_liRandomSounds[n], 0, 0, 1.0f, -1, CVec3Dfp32(0.0f, 0.0f, 0.0f));
		// The interval lies between minimum and maximum, both reachable: at tick 2000 with the
		// defaults the next play is due between ticks 2599 and 3199.
		m_lNextPlay[n] = WObj_TruncToInt(
			RandomFraction() * fp64(m_lRandomMax[n] - m_lRandomMin[n]) + fp64(Tick) + fp64(m_lRandomMin[n]));
	}
}

// ---------------------------------------------------------------------------------
// CWObject_System
// ---------------------------------------------------------------------------------
void CWObject_System::OnCreate() { m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH; }

// The relay answers 1 whatever its children return, and also when it has no server or no children.
// A child that is itself a relay passes the message further down.
mint CWObject_System::OnMessage(const CWObject_Message& _Msg)
{
	if (_Msg.m_Msg != OBJSYSMSG_SETMODEL && _Msg.m_Msg != OBJMSG_IMPULSE && _Msg.m_Msg != OBJMSG_SPAWN)
		return CWObject::OnMessage(_Msg);
	if (!m_pWServer)
		return 1;
	// A child that destroyed itself (gone, or marked for the end of the tick) ends
	// the relay: its sibling links are no longer to be trusted.
	CWorld_Server* pServer = m_pWServer;
	// From here on the loop reads no member of the relay, only locals and the child just served.
	// An index of 0 ends the list.
	int iChild = m_iObjectChild;
	while (iChild > 0)
	{
		pServer->Message_SendToObject(_Msg, iChild);
		CWObject* pChild = pServer->Object_Get(iChild);
		if (!pChild || (pChild->m_ClientFlags & CWO_CLIENTFLAGS_DESTROYED))
			break;
		iChild = pChild->m_iObjectChildNext;
	}
	return 1;
}

// ---------------------------------------------------------------------------------
// Markers
// ---------------------------------------------------------------------------------
void CWObject_Info_Player_Start::OnEvalKey(const CRegistry* _pKey)
{
	if (_pKey->GetThisName() == "TEAM")
		m_Data[0] = _pKey->GetThisValue().Val_int();
	else
		CWObject::OnEvalKey(_pKey);
}

void CWObject_Info_Player_Start::OnCreate()
{
	m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH;
	// This must run before the keys are evaluated, or it would overwrite the team a TEAM key has
	// set.
	m_Data[0] = -1;
}

void CWObject_Info_Intermission::OnFinishEvalKeys()
{
	CWObject::OnFinishEvalKeys();
	// Cleared after the base class has run, so the point goes to clients even if the base set the
	// flag.
	m_ClientFlags &= ~uint32(CWO_CLIENTFLAGS_NOUPDATE);
}

CWObject_Info_Teleport_Destination::CWObject_Info_Teleport_Destination() { m_ClientFlags |= CWO_CLIENTFLAGS_NOREFRESH; }
