// CRPG_Object_MagicFlame: the item that keeps a magic flame object burning above its
// user while it is used: each Sustain renews the flame's life, so the flame goes out
// "DURATION" ticks after the last one.
//
// Main thread only.
#ifndef WRPGMAGICFLAME_H
#define WRPGMAGICFLAME_H

#include "WRPGItem.h"

class CRPG_Object_MagicFlame : public CRPG_Object_Item
{
	MRTC_DECLARE;

public:
	fp32 m_Range;        // "RANGE", 256
	int32 m_iFlame;      // the flame object, -1 none
	int32 m_Duration;    // ticks ("DURATION" in seconds), 399

	CRPG_Object_MagicFlame();
	void OnCreate() override;
	bool OnEvalKey(const CRegistry* _pKey) override;
	void OnIncludeTemplate(CRegistry* _pTemplate, CMapData* _pMapData, CWorld_Server* _pWServer) override;

	// Creates the flame at _Mat owned by _iOwner when there is none (false), else
	// restarts its animation and life (true).
	bool Sustain(const CMat4Dfp32& _Mat, int _Unused0, int _Unused1, int _iOwner);
};

#endif
