// Sound, wave and dialogue resources.
//   SND: name    a sound-effect description some wave container holds under the name
//   WAV: c waves [":" volume "," pitch "," min distance "," max distance]
//                one skipped character, then wave names separated by ";"; the
//                resource builds its own description of them. Volume and pitch are
//                percentages and may be ranges "a-b"; distances are in world units.
//   DLG: name    a dialogue: numbered subtitle lines read from "DIALOGUES\" + name +
//                ".XRG", which may inherit the lines of a parent dialogue
#ifndef WDATARES_SOUND_H
#define WDATARES_SOUND_H

#include "WData.h"

#include "Misc/MRegistry.h"
#include "Sound/MSFXDesc.h"

class CRC_Util2D;
class CRC_Font;
class CRegistry;

// A description found by name in the wave containers the manager read.
class CWRes_Sound : public CWResource
{
	MRTC_DECLARE;

public:
	TPtr<CWaveContainer_Plain> m_spContainer; // none until found
	CWorldData* m_pWData;                     // not owned
	int32 m_iDesc;                            // 16-bit index in the container, -1 until found

	CWRes_Sound();
	~CWRes_Sound();
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
	// Looks the name up in the containers in list order; one warning when none has it.
	void OnLoad() override;
	// Marks the description's waves used (wave-ID flag 1).
	void OnPrecache(CXR_Engine* _pEngine) override;
	// The container's description, or null.
	virtual CSC_SFXDesc* GetSFXDesc();
};

// A description of its own, built on load from the waves and numbers of the name.
class CWRes_Wave : public CWResource
{
	MRTC_DECLARE;

public:
	TPtr<CWaveContainer_Plain> m_spContainer; // the container of the first wave
	CWorldData* m_pWData;                     // not owned
	CSC_SFXDesc m_Desc;

	// Priority 10, distances 64 and 512, pitch and volume 1.0, no waves.
	CWRes_Wave();
	~CWRes_Wave();
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
	void OnLoad() override;
	void OnPrecache(CXR_Engine* _pEngine) override;
	// The description; null, with a warning on every call, while its pitch is 0.
	virtual CSC_SFXDesc* GetSFXDesc();
};

// One line of a dialogue.
class CDialogueItem
{
public:
	enum
	{
		PLACEMENT_BOTTOM = 0,
		PLACEMENT_MIDDLE = 1,
		PLACEMENT_TOP = 2,
	};

	int32 m_iSound;          // the manager's index of the SND resource that speaks it, 0 for none
	CStr m_Text;             // subtitle (localized when drawn)
	fp32 m_SubtitleDuration; // seconds
	int8 m_Placement;
	int8 m_Size;             // kept, not used when drawing
	int8 m_Flags;            // kept
	uint32 m_Color;          // half intensity per channel
	CStr m_SoundName;        // lower case, at most 251 characters
	int8 m_bInherited;       // 1 when equal to the parent dialogue's line

	CDialogueItem();
	virtual ~CDialogueItem() {}

	// The mapping's index of the line's sound (which the mapping then holds), 0 for none.
	virtual int GetSoundIndex(CMapData* _pMapData);
	// Draws the text as a subtitle: eight black copies around the line and the line
	// in its colour, all with the alpha of _Fade (0 .. 1).
	virtual void Render(CRC_Util2D* _pUtil2D, CRC_Font* _pFont, fp32 _Fade, bool _bLower);
	// Reads a line node (keys TEXT, SOUND, SUBTITLEDURATION, COLOR, SIZE, PLACEMENT,
	// FLAGS; the node's own value names the sound before SOUND does).
	virtual void Read(const CRegistry* _pReg, CWorldData* _pWData, CMapData* _pMapData);
	// The line as a node of the dialogue file (without a name): the keys that differ
	// from their defaults, or only the sound name as the value when there is no text.
	spCRegistry CreateRegistry() const;
};

// A dialogue, read completely at creation.
class CWRes_Dialogue : public CWResource
{
	MRTC_DECLARE;

public:
	enum
	{
		MAX_INDEX = 512,
	};

	TList_Vector<CDialogueItem> m_lItems; // slot n: line n
	CStr m_ParentName;                    // the dialogue it inherits from, empty for none

	~CWRes_Dialogue();
	// False with a warning when a file of the chain is missing or is no dialogue;
	// throws for a line number outside 0 .. 512 or a line given twice.
	bool Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass) override;
	// Makes the mapping hold every line's sound; the number of slots.
	virtual int RegisterSounds(CMapData* _pMapData);
	virtual int GetNumItems();
	// Null outside 0 .. count - 1.
	virtual CDialogueItem* GetItem(int _iItem);
	// Negative indices are ignored; the list grows as needed. The line stays inherited
	// only when its text, sound name and duration are unchanged.
	virtual void SetItem(int _iItem, const CDialogueItem& _Item);
	// Writes the lines the dialogue sets itself as a dialogue file under the parent's
	// name (through a file beside it that is renamed over it).
	virtual void Write(CStr _FileName);
};

#endif
