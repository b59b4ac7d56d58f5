// The AI's speaking device: dialogue entries of its own character, a gap between the
// sounds of all AIs kept through the shared sound ring, idle chatter, sounds played
// by resource, and the sound lists filled from template keys.
#include "AI_Device.h"

#include "AICore.h"
#include "AI_ResourceHandler.h"
#include "WObj_Interface_AI.h"

#include "MMisc.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Server/WServer.h"
#include "WMapData.h"
#include "WObjCore.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace
{
// A sound type is used directly as the index into the table of these rows, so the rows must stay
// in the order of the type constants.
struct STypeInfo
{
	const char* m_pName; // the key suffix of AI_SOUND_
	int m_Dialogue;      // the character's dialogue entry
	// The ticks the device stays busy when Play is called with a negative time.
	int m_DefaultTicks;
};
const STypeInfo g_lTypes[CAI_Device_Sound::NUMTYPES] = {
	{"IDLE", 60, 100}, {"DETECT", 61, 1}, {"SPOT", 62, 50}, {"CHARGE", 66, 20}, {"TAUNT_SHORT", 67, 20},
	{"TAUNT_LONG", 68, 60},
};

bool IsSoundType(int _Type)
{
	return _Type >= 0 && _Type < CAI_Device_Sound::NUMTYPES;
}

fp32 RandomFraction()
{
	return fp32(MRTC_Rand()) / fp32(MRTC_RAND_MAX);
}
} // namespace

CAI_Device_Sound::CAI_Device_Sound() : m_BusyTicks(0), m_PendingType(NOTYPE), m_lbPlayedOnce{}, m_RandomCountdown(-1) {}

CAI_Device_Sound::CAI_Device_Sound(const CAI_Device_Sound& _Other) : CAI_Device(_Other)
{
	CopyFrom(_Other);
}

CAI_Device_Sound& CAI_Device_Sound::operator=(const CAI_Device_Sound& _Other)
{
	if (this != &_Other)
	{
		CAI_Device::operator=(_Other);
		CopyFrom(_Other);
	}
	return *this;
}

// The lists are rebuilt element by element rather than assigned, so the copy gets lists of its
// own. The base class part is not handled here; both callers copy it first.
void CAI_Device_Sound::CopyFrom(const CAI_Device_Sound& _Other)
{
	for (int t = 0; t < NUMTYPES; t++)
	{
		TList_Vector<CSound> lOwn;
		for (int i = 0; i < _Other.m_llSounds[t].Len(); i++)
			lOwn.Add(_Other.m_llSounds[t][i]);
		m_llSounds[t] = lOwn;
		m_lbPlayedOnce[t] = _Other.m_lbPlayedOnce[t];
	}
	m_BusyTicks = _Other.m_BusyTicks;
	m_PendingType = _Other.m_PendingType;
	m_RandomCountdown = _Other.m_RandomCountdown;
}

int CAI_Device_Sound::GetDialogue(int _Type)
{
	return IsSoundType(_Type) ? g_lTypes[_Type].m_Dialogue : 0;
}

int CAI_Device_Sound::GetDefaultTicks(int _Type)
{
	return IsSoundType(_Type) ? g_lTypes[_Type].m_DefaultTicks : 0;
}

// Converts at 20 ticks a second and rounds to the nearest tick: 0.125 s gives 2.5 + 0.5 = 3 ticks,
// 0.12 s gives 2.9, cut to 2. Results beyond int are held at INT_MAX.
int CAI_Device_Sound::SecondsToTicks(fp32 _Seconds)
{
	const fp64 Ticks = std::trunc(fp64(_Seconds) * 20.0 + 0.5);
	// Written as a negated comparison so that NaN ends here too, along with zero and negative
	// times.
	if (!(Ticks > 0.0))
		return 0;
	return (Ticks >= fp64(INT_MAX)) ? INT_MAX : int(Ticks);
}

// ---------------------------------------------------------------------------------
// Speaking
// ---------------------------------------------------------------------------------
bool CAI_Device_Sound::IsTooSoon(int _Type)
{
	// Without a server or resource handler there is no shared record to ask, and speech is not
	// held back.
	CAI_ResourceHandler* pResources = (m_pAI && m_pAI->m_pServer) ? m_pAI->GetAIResources() : nullptr;
	if (!pResources)
		return false;
	const int Last = pResources->GetLastSoundTick();
	if (Last == -1)
		return false;
	const int Gap = (_Type == IDLE || _Type == TAUNT_LONG) ? LONG_GAP : SHORT_GAP;
	// The sum is made in 64 bits so that it cannot overflow. Speech is allowed again exactly at
	// tick Last + Gap.
	return int64(m_pAI->m_pServer->GetGameTick()) < int64(Last) + Gap;
}

// Speaks one dialogue entry and keeps the device busy for _Ticks, or for the type's default when
// negative. SPOT with -1 sends entry 62 and sets 50 ticks, which OnRefresh counts down. A refused
// call gives the caller no sign.
void CAI_Device_Sound::Play(int _Type, int _Ticks)
{
	// A scriptmute AI keeps quiet while a script drives it.
	if (m_pAI && (m_pAI->m_UseFlags & CAI_Core::USEFLAGS_SCRIPTMUTE) && m_pAI->m_Script.IsActive())
		return;
	if (!IsAvailable() || !IsSoundType(_Type))
		return;
	if (!m_pAI || !m_pAI->m_pServer || !m_pAI->m_pCharacter)
		return;
	if (IsTooSoon(_Type))
	{
		// Someone has just spoken: a spotting AI holds its breath and charges instead.
		if (_Type == SPOT)
		{
			// OnRefresh marks the device used while these ticks run and then plays the pending
			// CHARGE. If that is too soon as well it is dropped, since only SPOT leaves a pending
			// type.
			m_PendingType = CHARGE;
			m_BusyTicks = SPOT_RETRY_TICKS;
		}
		return;
	}

	const int iChar = m_pAI->m_pCharacter->m_iObject;
	m_pAI->m_pServer->Message_SendToObject(CWObject_Message(OBJMSG_STARTDIALOGUE, g_lTypes[_Type].m_Dialogue), iChar);
	CAI_Device::Use(true);
	m_BusyTicks = (_Ticks < 0) ? g_lTypes[_Type].m_DefaultTicks : _Ticks;
	// Recording the sound is what makes IsTooSoon hold back the next speaker.
	if (CAI_ResourceHandler* pResources = m_pAI->GetAIResources())
		pResources->AddSoundUsage(_Type, iChar, m_pAI->m_pServer->GetGameTick());
}

void CAI_Device_Sound::PlayOnce(int _Type)
{
	if (!IsAvailable() || !IsSoundType(_Type) || m_lbPlayedOnce[_Type])
		return;
	Play(_Type, -1);
	// The mark is set whether or not Play got to speak, so a call refused by the gap uses up the
	// one time as well.
	m_lbPlayedOnce[_Type] = 1;
}

void CAI_Device_Sound::SetPlayedOnce(int _Type, bool _bPlayed)
{
	if (IsSoundType(_Type))
		m_lbPlayedOnce[_Type] = _bPlayed ? 1 : 0;
}

bool CAI_Device_Sound::CanPlayOnce(int _Type) const
{
	return IsSoundType(_Type) && !m_lbPlayedOnce[_Type];
}

// Made to be called repeatedly: the countdown drops by one per call while the device is free, and
// the call that finds it at 0 speaks and draws anew. With limits 100 and 200 and a fraction of
// 0.25 the draw is 125, so the 126th free call after it speaks.
void CAI_Device_Sound::UseRandom(int _Type, int _MinTicks, int _MaxTicks)
{
	const auto Draw = [&] {
		const fp64 v = std::trunc(fp64(_MinTicks) + fp64(RandomFraction()) * (fp64(_MaxTicks) - fp64(_MinTicks)));
		m_RandomCountdown = int32(v);
	};
	if (IsAvailable() && m_RandomCountdown == 0)
	{
		Play(_Type, -1);
		Draw();
	}
	else if (m_RandomCountdown >= 0 && m_RandomCountdown <= _MaxTicks)
	{
		// A countdown of 0 met while the device is busy also lands in this branch and stays 0, so
		// the sound waits for the first free call. The branch below redraws silently for the
		// initial -1 or a countdown above the present maximum.
		if (IsAvailable())
			m_RandomCountdown--;
	}
	else
		Draw();
}

void CAI_Device_Sound::PlayChance(int _Type, fp32 _Chance, int _Period)
{
	// A period below 1 is refused because the remainder below would divide by zero.
	if (!IsAvailable() || !m_pAI || _Period < 1)
		return;
	// With a period of 20 and a chance of 0.1, one draw is made every 20 AI ticks and about one in
	// ten of them speaks.
	if (m_pAI->m_iAITick % _Period == 0 && RandomFraction() < _Chance)
		Play(_Type, -1);
}

// ---------------------------------------------------------------------------------
// Sounds by resource
// ---------------------------------------------------------------------------------
void CAI_Device_Sound::PlayWave(int _iSound)
{
	// Index 0 is what ResolveSound returns when it has nothing to look up, so such a sound stays
	// silent. This method neither asks whether the device is free nor occupies it; the callers do
	// that.
	if (_iSound <= 0 || !m_pAI || !m_pAI->m_pServer || !m_pAI->m_pCharacter)
		return;
	const CVec3Dfp32 Pos = m_pAI->GetFocusPoint(m_pAI->m_pCharacter);
	m_pAI->m_pServer->Sound_At(Pos, _iSound, 0, 0, 1.0f, -1, CVec3Dfp32(0.0f, 0.0f, 0.0f));
}

void CAI_Device_Sound::PlayWaveFor(int _iSound, fp32 _Seconds)
{
	PlayWave(_iSound);
	// -1 means play only, leaving the device's state as it was.
	if (_Seconds == -1.0f)
		return;
	CAI_Device::Use(true);
	// The busy time can be extended but not shortened: with 30 ticks left, a sound of 1 s (20
	// ticks) leaves 30.
	m_BusyTicks = std::max(m_BusyTicks, SecondsToTicks(_Seconds));
}

void CAI_Device_Sound::UseWaveTicks(int _iSound, int _Ticks)
{
	if (!IsAvailable())
		return;
	PlayWave(_iSound);
	CAI_Device::Use(true);
	// Unlike PlayWaveFor this needs a free device and sets the time outright.
	m_BusyTicks = _Ticks;
}

void CAI_Device_Sound::UseWave(int _iSound, fp32 _Seconds)
{
	if (!IsAvailable())
		return;
	PlayWave(_iSound);
	CAI_Device::Use(true);
	m_BusyTicks = SecondsToTicks(_Seconds);
}

int CAI_Device_Sound::ResolveSound(const CStr& _Sound)
{
	CMapData* pMapData = (m_pAI && m_pAI->m_pServer) ? m_pAI->m_pServer->GetMapData() : nullptr;
	if (!pMapData || _Sound.Len() == 0)
		return 0;
	return pMapData->GetResourceIndex_Sound((_Sound.IsAnsi() ? _Sound : _Sound.Ansi()).Str());
}

void CAI_Device_Sound::PlayWave(const CStr& _Sound) { PlayWave(ResolveSound(_Sound)); }

void CAI_Device_Sound::PlayWaveFor(const CStr& _Sound, fp32 _Seconds) { PlayWaveFor(ResolveSound(_Sound), _Seconds); }

void CAI_Device_Sound::UseWaveTicks(const CStr& _Sound, int _Ticks) { UseWaveTicks(ResolveSound(_Sound), _Ticks); }

void CAI_Device_Sound::UseWave(const CStr& _Sound, fp32 _Seconds)
{
	// Tested before the name is resolved, so a busy device costs no resource lookup.
	if (IsAvailable())
		UseWave(ResolveSound(_Sound), _Seconds);
}

// ---------------------------------------------------------------------------------
// Sound lists
// ---------------------------------------------------------------------------------
void CAI_Device_Sound::AddSound(int _iSound, int _Type, fp32 _Seconds)
{
	if (!IsSoundType(_Type))
		return;
	const int Ticks = SecondsToTicks(_Seconds);
	// The limits are those of the int16 and uint16 fields filled below; a larger value would be
	// cut to a wrong one. 65535 ticks are 3276.75 s, so 3300 s (66000 ticks) is refused.
	if (_iSound < 0 || _iSound > 32767 || Ticks > 65535)
	{
		ConsoleWriteL(CStr("\xA7"
						   "cf80WARNING: (CAI_Device_Sound::AddSound) Sound %d of %d ticks does not fit a sound list "
						   "(indices 0..32767, at most 65535 ticks); not added.",
			_iSound, Ticks));
		return;
	}
	CSound Sound;
	Sound.m_Type = int8(_Type);
	Sound.m_iSound = int16(_iSound);
	Sound.m_Ticks = uint16(Ticks);
	m_llSounds[_Type].Add(Sound);
}

void CAI_Device_Sound::RemoveSound(int _iSound, int _Type)
{
	if (!IsSoundType(_Type))
		return;
	TList_Vector<CSound>& l = m_llSounds[_Type];
	// Runs backwards so that a deletion does not shift entries still to be tested; duplicates of
	// the sound all go.
	for (int i = l.Len() - 1; i >= 0; i--)
		if (l[i].m_iSound == _iSound)
			l.Del(i);
}

void CAI_Device_Sound::AddSound(const CStr& _Sound, int _Type, fp32 _Seconds)
{
	AddSound(ResolveSound(_Sound), _Type, _Seconds);
}

void CAI_Device_Sound::RemoveSound(const CStr& _Sound, int _Type)
{
	RemoveSound(ResolveSound(_Sound), _Type);
}

void CAI_Device_Sound::ClearSounds(int _Type)
{
	// -1 empties the lists of all types; other numbers outside the range do nothing.
	if (_Type == -1)
		for (TList_Vector<CSound>& l : m_llSounds)
			l.Clear();
	else if (IsSoundType(_Type))
		m_llSounds[_Type].Clear();
}

void CAI_Device_Sound::AddSoundFromKey(const CRegistry* _pKey)
{
	if (!_pKey)
		return;
	const CStr Name = _pKey->GetThisName();
	CStr Value = _pKey->GetThisValue();
	// Nine characters are the length of "AI_SOUND_", so at least one more must follow. Only the
	// length is tested here.
	if (Name.Len() < 10 || Value.Len() < 1)
		return;
	const CStr Rest = Name.DelLeft(9);
	int Type = -1;
	// The type name need only begin the rest of the key, so IDLE and IDLE2 both fill the idle
	// list.
	for (int t = 0; t < NUMTYPES && Type < 0; t++)
		if (Rest.Find(g_lTypes[t].m_pName) == 0)
			Type = t;
	if (Type < 0)
		return;
	// The part before the colon is the sound and what remains in Value is its time: "name:2.5"
	// gives 50 ticks. Without a time 1 s is used, 20 ticks.
	const CStr Sound = Value.SplitFirst(":");
	// Limited as a double first: the text may name any number.
	const fp64 s = (Value.Len() > 0) ? Value.Val_fp8() : 1.0;
	// NaN becomes 0. A huge number is clamped so that it stays finite as a float, and AddSound
	// then refuses it with its warning.
	const fp32 Seconds = (s != s) ? 0.0f : fp32(std::clamp(s, -1.0e9, 1.0e9));
	AddSound(Sound, Type, Seconds);
}

// ---------------------------------------------------------------------------------
// Per tick
// ---------------------------------------------------------------------------------
void CAI_Device_Sound::Free()
{
	CAI_Device::Free();
	// The pending type is left alone, since OnRefresh calls Free just before it looks for one.
	m_BusyTicks = 0;
}

void CAI_Device_Sound::OnRefresh()
{
	if (m_BusyTicks < 1)
	{
		Free();
		if (m_PendingType != NOTYPE)
		{
			const int Type = m_PendingType;
			// Cleared before Play, so that a pending type set by Play itself would not be wiped.
			m_PendingType = NOTYPE;
			Play(Type, -1);
		}
	}
	else
	{
		// The use is renewed on every refresh while ticks remain. The refresh after the count
		// reaches 0 frees the device, so 50 ticks last 50 refreshes.
		CAI_Device::Use(true);
		m_BusyTicks--;
	}
}

bool CAI_Device_Sound::GetControl(int*, CVec3Dfp32*)
{
	return false;
}
