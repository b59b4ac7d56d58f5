// Animation and animation-list resources.
//   ANM: name   the animation set "ANIM\" + name + ".XSA", found at creation and read
//               on load (unless the environment key "rs_preload_anim" is 0) or on
//               first use
//   ANL: name   an animation list "ANIM\" + name + ".XRG" of up to 256 slots
//
// An animation-list file is registry text whose first key is ANIMLIST: its value names
// the list it extends (empty for none), its children are the slots in order, each
// valued "animation[:sequence]". Along the chain each base list takes the extending
// list's values in place (an empty value keeps the base's) and gets its new slots
// appended. The list files are outside data: a bad one gives a clear CCException.
#ifndef WDATARES_ANIM_H
#define WDATARES_ANIM_H

#include "WData.h"

#include "Misc/MRegistry.h"

class CXR_Anim_Base;

// An animation set file.
class CWRes_Anim : public CWResource
{
	MRTC_DECLARE;

public:
	TPtr<CXR_Anim_Base> m_spAnim; // null until read
	bool m_bLoadable;             // false once a read gave no set: no read is tried again
	CWorldData* m_pWData;         // not owned

	CWRes_Anim();
	~CWRes_Anim();
	// False, with a warning, when the file does not exist; reads nothing.
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
	// True exactly when the set is held.
	int IsLoaded() override;
	void OnLoad() override;
	// Releases the set; the next GetAnim reads it again.
	void OnUnload() override;
	// The set, read on first use; null when the file holds none. Reader errors pass.
	virtual CXR_Anim_Base* GetAnim();

	// The resolved path of the set file.
	CStr GetPath();
};

// An animation list of 256 slots, each an animation resource and a sequence in it.
class CWRes_AnimList : public CWResource
{
	MRTC_DECLARE;

public:
	enum
	{
		MAX_SLOTS = 256,
	};

	spCWResource m_lspAnims[MAX_SLOTS];
	uint8 m_liSequences[MAX_SLOTS];
	CWorldData* m_pWData; // not owned

	CWRes_AnimList();
	~CWRes_AnimList();
	// False without a message when the list file does not exist or holds no key.
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
	// The set of a slot; null for an empty slot (with a console line when _bWarn) and
	// for a slot outside 0 .. 255.
	virtual CXR_Anim_Base* GetAnim(int _iSlot, bool _bWarn);
	// The sequence of a slot, 0 .. 255 (0 outside the slots).
	virtual int GetSequence(int _iSlot);
};

// Reads an animation-list chain from _Name on, each file's path given by _pfnPath, and
// merges it as the header comment says. Null when the first file does not exist; a
// file whose first key is not ANIMLIST throws "File %s is an invalid AnimList" from
// "Create" (thrown by _pThrower). A chain that comes back to a list already read ends
// there, with a warning.
spCRegistry WRes_ReadAnimListChain(CObj* _pThrower, CWorldData* _pWData, const CStr& _Name,
	CStr (*_pfnPath)(CWorldData* _pWData, const CStr& _Name));

// Whether the data file exists; when not, writes "Could not find" with the path as a
// warning of the function _pFunction ("CWRes_Anim::Create").
bool WRes_CheckFound(const CStr& _Path, const char* _pFunction);

// One slot value "animation[:sequence]": the animation name and the sequence read as a
// decimal number (0 without a colon).
void WRes_ParseAnimListValue(CStr _Value, CStr& _Anim, int& _Sequence);

#endif
