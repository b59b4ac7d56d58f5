// Sound, wave and dialogue resources.
#include "WDataRes_Sound.h"

#include "WDataRes_Models.h"
#include "WMapData.h"

#include "MFile_DiskUtil.h"
#include "MRC_Util2D.h"
#include "MRTC_CallGraph.h"
#include "MRTC_Misc.h"
#include "MRTC_ObjectManager.h"
#include "Misc/MConsole_Write.h"
#include "Misc/MRegistry.h"
#include "Raster/MRC_Core.h"
#include "Sound/MWaveContainer.h"
#include "Sound/MWaveContext.h"

#include <cstdio>
#include <cstring>

MRTC_IMPLEMENT_DYNAMIC(CWRes_Sound, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CWRes_Wave, CReferenceCount);
MRTC_IMPLEMENT_DYNAMIC(CWRes_Dialogue, CReferenceCount);

namespace
{
// Marks the waves of a description used for the sound context (wave-ID flag 1); a
// missing wave context or any engine exception is reported as a warning.
void PrecacheWaves(CSC_SFXDesc* _pDesc, const CStr& _ResourceName)
{
	try
	{
		// No description, as for an undefined sound, is skipped without a warning.
		if (!_pDesc)
			return;
		TPtr<CReferenceCount> spObj = MRTC_GetObjectManager()->GetRegisteredObject("SYSTEM.WAVECONTEXT");
		CWaveContext* pWC = dynamic_cast<CWaveContext*>(spObj.Get());
		if (!pWC)
			ThrowError_static("OnLoad", "Could not get wavecontext");
		int16 liEntries[256];
		const int n = _pDesc->EnumWaves(liEntries, 256);
		for (int i = 0; i < n; i++)
		{
			// EnumWaves fills in the description's entries; GetWaveId turns one into the ID under
			// which the wave context takes its flag.
			const int WaveID = _pDesc->GetWaveId(liEntries[i]);
			MRTC_Trace("CWRes_Sound, precache: %d (%s)\n", WaveID, _pDesc->m_Name.Str());
			pWC->AddWaveIDFlag(WaveID, 1);
		}
	}
	catch (CCException&)
	{
		ConsoleWriteL(CStr("\xA7"
						   "cf80WARNING: (CWRes_Sound::OnLoad) Exception while initializing sound ") +
			_ResourceName);
	}
}

// A number of the wave name: "a" gives (a, 0), "a-b" gives (the smaller, the
// difference).
void ParseRange(const CStr& _Text, int& _Value, int& _Range)
{
	// The first dash separates two numbers, in either order: "80-60" gives the value 60 and the
	// range 20.
	const int iDash = _Text.Find("-");
	if (iDash < 0)
	{
		_Value = _Text.Val_int();
		_Range = 0;
		return;
	}
	const int a = _Text.Left(iDash).Val_int(), b = _Text.SubStrFrom(iDash + 1).Val_int();
	_Value = (a < b) ? a : b;
	_Range = int(int64(a < b ? b : a) - _Value);
}

// The truncated product of a parameter and its scale, kept inside the field it goes
// to (0 .. _Max): a parameter beyond the field's range gives the field's limit rather
// than its low bits.
int Scaled(int _Value, fp32 _Scale, int _Max)
{
	const fp32 v = fp32(_Value) * _Scale;
	// The limits are tested as floats because converting a float that does not fit an int is
	// undefined. 50 at scale 2.55 is 127.5 and gives 127; zero and negative products give 0.
	if (!(v > 0.0f))
		return 0;
	return (v >= fp32(_Max)) ? _Max : int(v);
}

int g_nAutoSFX = 0; // names the descriptions of wave resources, process-wide
} // namespace

// ---------------------------------------------------------------------------------
// CWRes_Sound
// ---------------------------------------------------------------------------------
CWRes_Sound::CWRes_Sound() : m_pWData(nullptr), m_iDesc(-1) {}
CWRes_Sound::~CWRes_Sound() { m_spContainer = nullptr; }

bool CWRes_Sound::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	if (!CWResource::Create(_pWData, _pName, _pMapData, _iClass))
		return false;
	m_pWData = _pWData;
	return true;
}

void CWRes_Sound::OnLoad()
{
	MSCOPE(CWRes_Sound::OnLoad, RES_SOUND);
	if ((m_Flags & WRESOURCE_LOADED) || !m_pWData)
		return;
	const CStr Name = WRes_NameRest(m_Name);
	TList_Vector<TPtr<CWaveContainer_Plain>> lspContainers = m_pWData->GetWaveContainers();
	// Containers are searched in order and the first one with the name wins, so a later duplicate
	// is hidden.
	for (int i = 0; i < lspContainers.Len(); i++)
	{
		if (!lspContainers[i])
			continue;
		const int iDesc = lspContainers[i]->GetSFXDescIndex(Name.Str());
		if (iDesc >= 0)
		{
			// The index means something only within this container, so both are stored together
			// and the container is held as long as the resource uses it.
			m_spContainer = lspContainers[i];
			m_iDesc = int16(iDesc);
			return;
		}
	}
	// An unknown name is no failure; m_iDesc stays at -1 and GetSFXDesc gives null.
	ConsoleWriteL(CStr("\xA7"
					   "cf80WARNING: Undefined sound: ") +
		m_Name);
}

CSC_SFXDesc* CWRes_Sound::GetSFXDesc()
{
	if (!m_spContainer || m_iDesc < 0)
		return nullptr;
	return m_spContainer->GetSFXDesc(m_iDesc);
}

void CWRes_Sound::OnPrecache(CXR_Engine*) { PrecacheWaves(GetSFXDesc(), m_Name); }

// ---------------------------------------------------------------------------------
// CWRes_Wave
// ---------------------------------------------------------------------------------
CWRes_Wave::CWRes_Wave() : m_pWData(nullptr)
{
	// These values stay in force where the name gives 0 or nothing. Volume 255 and pitch 32 are
	// what 100 comes to with the scales in OnLoad.
	m_Desc.SetPriority(10);
	m_Desc.SetAttnMinDist(64.0f);
	m_Desc.SetAttnMaxDist(512.0f);
	m_Desc.m_Pitch = 32;
	m_Desc.m_PitchRandAmp = 0;
	m_Desc.m_Volume = 255;
	m_Desc.m_VolumeRandAmp = 0;
}

CWRes_Wave::~CWRes_Wave() { m_spContainer = nullptr; }

bool CWRes_Wave::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	if (!CWResource::Create(_pWData, _pName, _pMapData, _iClass))
		return false;
	m_pWData = _pWData;
	return true;
}

void CWRes_Wave::OnLoad()
{
	MSCOPE(CWRes_Wave::OnLoad, RES_SOUND);
	if ((m_Flags & WRESOURCE_LOADED) || !m_pWData)
		return;

	// 1. The wave list and the numbers.
	CStr Params = WRes_NameRest(m_Name);
	// The first character of the list is dropped unseen, so a list "xstep1;step2" names the waves
	// "step1" and "step2".
	CStr WaveList = Params.GetStrSep(":").SubStrFrom(1);
	if (WaveList.Len() > 251)
		WaveList = WaveList.Left(251);
	int Volume, VolumeRange, Pitch, PitchRange;
	// The fields are consumed from left to right, so these calls must keep their order.
	// "50-80,100,64,512" gives volume 50 with range 30, pitch 100 with range 0, and the distances
	// 64 and 512.
	ParseRange(Params.GetStrSep(","), Volume, VolumeRange);
	ParseRange(Params.GetStrSep(","), Pitch, PitchRange);
	const int MinDist = Params.GetStrSep(",").Val_int();
	const int MaxDist = Params.GetStrSep(",").Val_int();

	// 2. The names; an empty one ends the list.
	TList_Vector<CStr> lNames;
	// "a;;b" therefore yields only "a".
	while (WaveList.Len() > 0)
	{
		const CStr Name = WaveList.GetStrSep(";");
		if (Name.Len() == 0)
			break;
		lNames.Add(Name);
	}
	if (lNames.Len() == 0)
		return;

	// 3. The first container that knows the first wave.
	TList_Vector<TPtr<CWaveContainer_Plain>> lspContainers = m_pWData->GetWaveContainers();
	// The first wave alone decides the container, and the search stops at the first match. Without
	// one the method returns silently and m_Desc keeps its defaults, with no waves added.
	CWaveContainer_Plain* pWC = nullptr;
	for (int i = 0; i < lspContainers.Len() && !pWC; i++)
		if (lspContainers[i] && lspContainers[i]->GetLocalWaveID(lNames[0].Str()) != -1)
			pWC = lspContainers[i];
	if (!pWC)
		return;

	// 4. The description.
	m_Desc.SetWaveContatiner(pWC);
	// The counter goes in as eight hexadecimal digits: 10 gives "autosfx0000000a".
	m_Desc.m_Name = CStr("autosfx%.8x", g_nAutoSFX++);
	m_Desc.SetMode(SFXDESC_MODE_NORMAL);
	for (int i = 0; i < lNames.Len(); i++)
	{
		const int iLocal = pWC->GetLocalWaveID(lNames[i].Str());
		// Further waves that this container lacks are left out without a message, even if another
		// container has them.
		if (iLocal != -1)
			m_Desc.AddWave(iLocal);
	}
	// The cap lies below the field's limit: 400 at scale 0.32 is stored as 128.
	if (Pitch > 400)
		Pitch = 400;
	// A 0 means "not given" for volume, pitch and distances, and leaves the default alone.
	if (Volume != 0)
		m_Desc.m_Volume = uint8(Scaled(Volume, 2.55f, 255));
	if (Pitch != 0)
		m_Desc.m_Pitch = uint8(Scaled(Pitch, 0.32f, 255));
	// Both distances are 12-bit fields in sixteenths, the minimum from bit 2 and the maximum from
	// bit 14. A distance of 64 is stored as 4 and 512 as 32; from 65520 on the field stays at
	// 4095. The old field is cleared first so that its bits do not mix with the new ones.
	if (MinDist != 0)
		m_Desc.m_Params = (m_Desc.m_Params & ~(0xFFFu << 2)) | (uint32(Scaled(MinDist, 0.0625f, 0xFFF)) << 2);
	if (MaxDist != 0)
		m_Desc.m_Params = (m_Desc.m_Params & ~(0xFFFu << 14)) | (uint32(Scaled(MaxDist, 0.0625f, 0xFFF)) << 14);
	// The ranges are written even when 0, since that is a valid value: no random variation. A
	// volume range of 30 is stored as 76.
	m_Desc.m_VolumeRandAmp = uint8(Scaled(VolumeRange, 2.55f, 255));
	m_Desc.m_PitchRandAmp = uint8(Scaled(PitchRange, 0.32f, 255));
	m_spContainer = pWC;
}

CSC_SFXDesc* CWRes_Wave::GetSFXDesc()
{
	// A pitch of 1 to 3 in the name truncates to 0 (3 * 0.32 = 0.96) and ends here. A wave that
	// found no container still has the default pitch, so its description is returned without
	// waves.
	if (m_Desc.m_Pitch == 0)
	{
		ConsoleWriteL(CStr("\xA7"
						   "cf80WARNING: Wave resource has pitch of 0, '%s'",
			m_Name.Str()));
		return nullptr;
	}
	return &m_Desc;
}

void CWRes_Wave::OnPrecache(CXR_Engine*) { PrecacheWaves(GetSFXDesc(), m_Name); }

// ---------------------------------------------------------------------------------
// CDialogueItem
// ---------------------------------------------------------------------------------
CDialogueItem::CDialogueItem()
	: m_iSound(0), m_SubtitleDuration(3.5f), m_Placement(0), m_Size(22), m_Flags(0), m_Color(0x808080),
	  m_bInherited(1)
{
}

int CDialogueItem::GetSoundIndex(CMapData* _pMapData)
{
	// Index 0 stands for "no sound", both in m_iSound and in the result.
	if (m_iSound == 0 || !_pMapData || !_pMapData->m_spWData)
		return 0;
	CWResource* pRc = _pMapData->m_spWData->GetResource(m_iSound);
	if (!pRc || pRc->GetClass() != WRESOURCE_CLASS_SOUND)
		return 0;
	// m_iSound counts in the world data while the caller needs the map's index, so the resource is
	// looked up again by its name.
	return _pMapData->GetResourceIndex(pRc->GetName().Str(), WRESOURCE_CLASS_SOUND);
}

void CDialogueItem::Read(const CRegistry* _pReg, CWorldData* _pWData, CMapData* _pMapData)
{
	// The line's own value takes precedence over a SOUND key; this is the short form
	// CreateRegistry writes for a line without text.
	CStr Sound = _pReg->GetThisValue();
	if (Sound.Len() == 0)
		Sound = _pReg->GetValue("SOUND", CStr());
	m_Text = _pReg->GetValue("TEXT", CStr());
	m_SubtitleDuration = _pReg->GetValuef("SUBTITLEDURATION", 3.5f);
	// Colors are stored at half intensity. The mask removes the bit that the shift moves from one
	// channel into the next: 0xFF8040 becomes 0x7F4020.
	m_Color = (uint32(_pReg->GetValuei("COLOR", 0xFFFFFF)) >> 1) & 0x7F7F7F;
	m_Size = int8(_pReg->GetValuei("SIZE", 22));
	m_Placement = int8(_pReg->GetValuei("PLACEMENT", 0));
	m_Flags = int8(_pReg->GetValuei("FLAGS", 0));
	if (Sound.Len() > 0)
	{
		// Without world data the index stays as it was, yet the name below is still recorded.
		if (_pWData)
			m_iSound = _pWData->GetResourceIndex((CStr("SND:") + Sound).Str(), WRESOURCE_CLASS_SOUND, _pMapData);
		m_SoundName = Sound.LowerCase();
		if (m_SoundName.Len() > 251)
			m_SoundName = m_SoundName.Left(251);
	}
}

spCRegistry CDialogueItem::CreateRegistry() const
{
	spCRegistry spReg = new CRegistry_Dynamic;
	if (!spReg)
		ThrowMemError_static("CreateRegistry");
	// A line without text is reduced to its sound name as the registry's value; no other field is
	// written.
	if (m_Text.Len() == 0)
	{
		spReg->SetThisKey(m_SoundName);
		return spReg;
	}
	spReg->AddKey("TEXT", m_Text);
	// Duration, placement, size and flags are left out when they equal the defaults that Read
	// fills in for missing keys.
	if (m_SubtitleDuration != 3.5f)
	{
		// Six decimals at most, without trailing zeros (nor a bare point).
		char Buf[64];
		std::snprintf(Buf, sizeof(Buf), "%.6f", double(m_SubtitleDuration));
		size_t n = strlen(Buf);
		// "2.500000" becomes "2.5" and "10.000000" becomes "10"; the point stops the loop before
		// it reaches zeros of the whole part.
		while (n > 0 && Buf[n - 1] == '0')
			Buf[--n] = 0;
		if (n > 0 && Buf[n - 1] == '.')
			Buf[--n] = 0;
		spReg->AddKey("SUBTITLEDURATION", Buf);
	}
	if (m_SoundName.Len() > 0)
		spReg->AddKey("SOUND", m_SoundName);
	// Doubling undoes the halving in Read except for the lowest bit of a channel: 0xFF8040 comes
	// back as 0xFE8040.
	if (m_Color != 0x808080)
		spReg->AddKey("COLOR", CStr("0x%x", m_Color * 2));
	if (m_Placement != 0)
		spReg->AddKey("PLACEMENT", CStr("%i", int(m_Placement)));
	if (m_Size != 22)
		spReg->AddKey("SIZE", CStr("%i", int(m_Size)));
	if (m_Flags != 0)
		spReg->AddKey("FLAGS", CStr("%i", int(m_Flags)));
	return spReg;
}

void CDialogueItem::Render(CRC_Util2D* _pUtil2D, CRC_Font* _pFont, fp32 _Fade, bool _bLower)
{
	CRenderContext* pRC = _pUtil2D ? _pUtil2D->GetRC() : nullptr;
	if (!pRC)
		return;
	pRC->Attrib_Push();
	// The destructor restores the attributes on leaving the method, also when a text call throws.
	struct CPop
	{
		CRenderContext* m_pRC;
		~CPop() { m_pRC->Attrib_Pop(); }
	} Pop{pRC};
	pRC->Attrib_RasterMode(1);

	int y = 0;
	switch (m_Placement)
	{
	// Only the bottom placement depends on _bLower; a placement that is none of the three draws at
	// y 0.
	case PLACEMENT_BOTTOM: y = _bLower ? 416 : 346; break;
	case PLACEMENT_MIDDLE: y = 221; break;
	case PLACEMENT_TOP: y = 10; break;
	default: break;
	}
	// Adding 0.5 rounds to the nearest step, so a fade of 0.5 gives alpha 128. Fades outside 0 to
	// 1 are clamped before the shift, which keeps them out of the color bits.
	const fp32 Alpha = _Fade * 255.0f + 0.5f;
	const uint32 AlphaBits = uint32((Alpha <= 0.0f) ? 0 : ((Alpha >= 255.0f) ? 255 : int(Alpha))) << 24;
	const CPixel32 Shadow(AlphaBits);
	const CClipRect Clip(0, 0, 640, 480);
	// Eight copies in the shadow color, offset by one pixel around (40, y), form the outline. They
	// come first so that the text itself is drawn over them.
	for (int x = 39; x <= 41; x++)
		for (int dy = -1; dy <= 1; dy++)
			if (x != 40 || dy != 0)
				_pUtil2D->Text_Box(Clip, _pFont, m_Text, x, y + dy, 0x28, Shadow, Shadow, Shadow, 560, 480);
	// The alpha can simply be combined with the color because Read leaves the top byte clear.
	_pUtil2D->Text_Box(Clip, _pFont, m_Text, 40, y, 0x28, CPixel32(m_Color | AlphaBits), CPixel32(m_Color | AlphaBits),
		Shadow, 560, 480);
}

// ---------------------------------------------------------------------------------
// CWRes_Dialogue
// ---------------------------------------------------------------------------------
CWRes_Dialogue::~CWRes_Dialogue() { m_lItems.Clear(); }

bool CWRes_Dialogue::Create(CWorldData* _pWData, const char* _pName, CMapData* _pMapData, int _iClass)
{
	MSCOPE(CWRes_Dialogue::Create, RES_DIALOGUE);
	if (!CWResource::Create(_pWData, _pName, _pMapData, _iClass) || m_Name.Len() <= 4)
		return false;
	m_lItems.Clear();
	m_ParentName = CStr();
	const CStr Dialogue = WRes_NameRest(m_Name);

	// 1. The chain of dialogue files, the dialogue's own first. A chain that comes back
	// to a dialogue already read ends there.
	TList_Vector<spCRegistry> lspFiles;
	TList_Vector<CRegistry*> lpKeys;
	TList_Vector<CStr> lNames;
	// The value of a file's first key names its parent, and an empty value ends the chain. One
	// missing or invalid ancestor makes the whole Create fail.
	for (CStr Name = Dialogue; Name.Len() > 0;)
	{
		if (WRes_ChainRepeats(lNames, Name, "Dialogue", Dialogue, "inherits from"))
			break;
		const CStr Path = _pWData->ResolvePath(CStr("DIALOGUES\\") + Name + ".XRG", true);
		if (!CDiskUtil::FileExists(Path))
		{
			ConsoleWriteL(CStr("\xA7"
							   "cf80WARNING: Dialogue %s does not exist",
				Path.Str()));
			return false;
		}
		spCRegistry spFile = new CRegistry_Dynamic;
		if (!spFile)
			ThrowMemError("Create");
		spFile->XRG_Read(Path, true);
		if (spFile->GetNumChildren() == 0 || spFile->GetChild(0)->GetThisName() != "DIALOGUE")
		{
			ConsoleWriteL(CStr("\xA7"
							   "cf80WARNING: File %s is an invalid Dialogue",
				Path.Str()));
			return false;
		}
		CRegistry* pKey = spFile->GetChild(0);
		// lpKeys holds plain pointers into these registries, so the files must stay referenced
		// until the merge is done.
		lspFiles.Add(spFile);
		lpKeys.Add(pKey);
		Name = pKey->GetThisValue();
		// The first pass stores the direct parent. If that is empty the loop ends, so later passes
		// cannot replace it.
		if (m_ParentName.Len() == 0)
			m_ParentName = Name;
	}

	// 2. The oldest ancestor with each younger dialogue laid over it; the ancestors'
	// lines are kept apart before the dialogue's own are laid over them.
	const int nKeys = lpKeys.Len();
	// At least one key exists, since the name is not empty and a first name cannot repeat. The
	// base is duplicated only when something will be laid over it, which leaves the file's own
	// registry unchanged.
	spCRegistry spMerged = (nKeys > 1) ? lpKeys[nKeys - 1]->Duplicate() : spCRegistry(lpKeys[0]);
	// The order runs from old to young so that younger lines win: for A inheriting from B and B
	// from C, B is laid over C here and A follows below.
	for (int i = nKeys - 2; i >= 1; i--)
		spMerged->CopyDir(lpKeys[i], true);
	spCRegistry spAncestors;
	if (nKeys > 1)
	{
		// The copy must be taken before the dialogue's own lines go in, or every line would look
		// inherited. With two files the parent's key is itself the untouched ancestor state.
		spAncestors = (nKeys == 2) ? spCRegistry(lpKeys[1]) : spMerged->Duplicate();
		spMerged->CopyDir(lpKeys[0], true);
	}

	// 3. The lines.
	for (int i = 0; i < spMerged->GetNumChildren(); i++)
	{
		const CRegistry* pLine = spMerged->GetChild(i);
		const CStr LineName = pLine->GetThisName();
		const int iLine = LineName.Val_int();
		// Checked before the list grows, so a stray number cannot demand a huge list.
		if (iLine < 0 || iLine > MAX_INDEX)
			ThrowError("Create", CStr("Dialogue %s contained and invalid index (%i)", Dialogue.Str(), iLine).Str());
		// Numbers missing between lines become default items, so the list's index is the line
		// number.
		if (m_lItems.Len() < iLine + 1)
			m_lItems.SetLen(iLine + 1);
		CDialogueItem& Item = m_lItems[iLine];
		// Two differently spelled keys such as "1" and "01" survive the merge but mean the same
		// line. The check works because an item not yet read has neither text nor sound.
		if (Item.m_Text.Len() > 0 || Item.m_iSound != 0)
			ThrowError("Create",
				CStr("Dialogue %s contained more than one item with index %i", Dialogue.Str(), iLine).Str());
		Item.m_bInherited = 0;
		if (spAncestors)
		{
			const CRegistry* pOld = spAncestors->FindChild(LineName.Str());
			// Equality with the ancestors' line decides, so a line the dialogue repeats unchanged
			// also counts as inherited.
			if (pOld && *pOld == *pLine)
				Item.m_bInherited = 1;
		}
		Item.Read(pLine, _pWData, _pMapData);
	}
	return true;
}

int CWRes_Dialogue::RegisterSounds(CMapData* _pMapData)
{
	// The returned indexes are dropped; the calls are made for the lookup in the map data itself.
	for (int i = 0; i < m_lItems.Len(); i++)
		m_lItems[i].GetSoundIndex(_pMapData);
	return m_lItems.Len();
}

int CWRes_Dialogue::GetNumItems() { return m_lItems.Len(); }

CDialogueItem* CWRes_Dialogue::GetItem(int _iItem)
{
	// The pointer leads into the list, so it should not be kept across a SetItem that may grow it.
	return (_iItem >= 0 && _iItem < m_lItems.Len()) ? &m_lItems[_iItem] : nullptr;
}

void CWRes_Dialogue::SetItem(int _iItem, const CDialogueItem& _Item)
{
	if (_iItem < 0)
		return;
	if (m_lItems.Len() < _iItem + 1)
		m_lItems.SetLen(_iItem + 1);
	CDialogueItem& Item = m_lItems[_iItem];
	// Text, sound name and duration alone decide whether the line counts as changed; the
	// comparison has to precede the assignment.
	const bool bSame = Item.m_Text == _Item.m_Text && Item.m_SoundName == _Item.m_SoundName &&
		Item.m_SubtitleDuration == _Item.m_SubtitleDuration;
	// Saved because the assignment also overwrites the mark; a changed line becomes the dialogue's
	// own and will be written.
	const int8 bInherited = Item.m_bInherited;
	Item = _Item;
	Item.m_bInherited = bSame ? bInherited : 0;
}

void CWRes_Dialogue::Write(CStr _FileName)
{
	spCRegistry spReg = new CRegistry_Dynamic;
	if (!spReg)
		ThrowMemError("Write");
	spReg->RenameThisKey("dialogue");
	// The parent's name becomes the key's value, which is where Create picks up the chain again.
	spReg->SetThisKey(m_ParentName);
	for (int i = 0; i < m_lItems.Len(); i++)
	{
		const CDialogueItem& Item = m_lItems[i];
		// Inherited lines come from the ancestors' files on the next Create, and gaps in the
		// numbering hold nothing to save.
		if (Item.m_bInherited != 0 || (Item.m_Text.Len() == 0 && Item.m_iSound == 0))
			continue;
		spCRegistry spLine = Item.CreateRegistry();
		// The index becomes the key's name, so the line returns to the same place when it is read.
		spLine->RenameThisKey(CStr("%d", i).Str());
		spReg->AddReg(spLine);
	}
	// A failed write leaves the file that was there.
	const CStr Temp = _FileName + ".tmp";
	try
	{
		spReg->XRG_Write(Temp);
	}
	catch (CCException&)
	{
		// The partial temporary file is removed, and the exception still reaches the caller.
		CDiskUtil::DelFile(Temp);
		throw;
	}
	// The target is touched only now, after the new content has been written completely.
	if (!CDiskUtil::RenameFile(Temp, _FileName))
	{
		CDiskUtil::DelFile(Temp);
		ThrowError("Write", CStr("Unable to replace %s", _FileName.Str()).Str());
	}
}
