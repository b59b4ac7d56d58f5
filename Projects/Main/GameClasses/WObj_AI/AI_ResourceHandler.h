// CAI_ResourceHandler: the AI resources that every AI of a game shares, kept by the
// game object and handed to the AI cores on request (object message 0x142). Here: the
// ring of the last ten AI sounds of any character, by which the sound devices keep
// characters from speaking at the same moment. Main thread only.
#ifndef AI_RESOURCEHANDLER_H
#define AI_RESOURCEHANDLER_H

#include "MRTC_Str.h"

// One AI sound: the speaker's object index in the high 16 bits of the key with the
// sound type in the low 8, and the world tick it was made at. -1 in both words is no
// usage.
class CAI_SoundUsage
{
public:
	int32 m_Key = -1;
	int32 m_Tick = -1;

	int GetObjectIndex() const { return (m_Key == -1) ? -1 : int(uint32(m_Key) >> 16); }
	int GetType() const { return (m_Key == -1) ? -1 : int(uint32(m_Key) & 0xFF); }
};

class CAI_ResourceHandler
{
public:
	enum
	{
		NUMSOUNDUSAGES = 10,
	};

	CAI_SoundUsage m_lSoundUsages[NUMSOUNDUSAGES];
	int32 m_iNewestSoundUsage = -1; // -1 while the ring is empty
	int32 m_nSoundUsages = 0;       // 0..10

	// Records a sound in place of the oldest entry. Object indices are kept in 16 bits
	// as the world's object table holds them; the type in 8.
	void AddSoundUsage(int _SoundType, int _iObject, int _Tick);
	// The tick of the newest sound, -1 when none was recorded.
	int GetLastSoundTick() const;
	// The sound _Age places before the newest (0 the newest); an age outside the
	// recorded ones answers no usage.
	CAI_SoundUsage GetSoundUsage(int _Age) const;
};

#endif
