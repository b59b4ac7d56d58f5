// Sound-effect descriptions: parameters, wave picks and the stored record.
#include "Sound/MSFXDesc.h"

#include "Sound/MWaveContainer.h"
#include "Misc/MConsole_Write.h"

#include "MFile.h"
#include "MMisc.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

// Holds one sound effect's packed parameters and wave lists, picks a wave to play, and reads and
// writes the stored record. The mode in the low two bits of m_Params tells which of m_pNormal and
// m_pMaterial exists; SetMode changes bits and pointers together, so other methods test GetMode
// before using either. A pick takes two steps: GetPlayWaveId gives an entry number, and GetWaveId
// turns it into a global wave ID through m_pWaveContainer, which must be set by then. Waves are
// stored by name, and Read resolves them to local indices again.
CSC_SFXDesc::CSC_SFXDesc()
	: m_pWaveContainer(nullptr), m_pNormal(nullptr), m_pMaterial(nullptr), m_Params(0), m_Pitch(0), m_PitchRandAmp(0),
	  m_Volume(0), m_VolumeRandAmp(0)
{
}

CSC_SFXDesc::~CSC_SFXDesc()
{
	SetMode(SFXDESC_MODE_NONE);
}

void CSC_SFXDesc::SetMode(int _Mode)
{
	// Asking for the current mode keeps its waves, so a caller that wants an empty list goes
	// through SFXDESC_MODE_NONE first, as operator= and Read do.
	if (_Mode == GetMode())
		return;
	delete m_pNormal;
	m_pNormal = nullptr;
	if (m_pMaterial)
	{
		for (auto& lpGroup : m_pMaterial->m_lpGroups)
			for (int i = 0; i < lpGroup.Len(); i++)
				delete lpGroup[i];
		delete m_pMaterial;
		m_pMaterial = nullptr;
	}
	if (_Mode == SFXDESC_MODE_NORMAL)
		m_pNormal = new CNormalParams;
	else if (_Mode == SFXDESC_MODE_MATERIAL)
		m_pMaterial = new CMaterialParams;
	m_Params = (m_Params & ~uint32(3)) | (uint32(_Mode) & 3);
}

CSC_SFXDesc& CSC_SFXDesc::operator=(const CSC_SFXDesc& _Other)
{
	if (this == &_Other)
		return *this;
	const int Mode = _Other.GetMode();
	if (Mode != SFXDESC_MODE_NORMAL && Mode != SFXDESC_MODE_MATERIAL)
		ThrowError("operator=", "Can't copy SFXDesc in this mode");
	// A fresh start even in the same mode, so no waves of the old contents remain.
	SetMode(SFXDESC_MODE_NONE);
	SetMode(Mode);
	// Only the wave list is copied; m_iLastPlayed stays at -1, so the copy's first pick is not
	// held to what the source last played.
	if (Mode == SFXDESC_MODE_NORMAL)
		m_pNormal->m_liWaves = _Other.m_pNormal->m_liWaves;
	else
		for (int g = 0; g < 4; g++)
		{
			const TThinArray<CMaterialEntry*>& lpSrc = _Other.m_pMaterial->m_lpGroups[g];
			TThinArray<CMaterialEntry*>& lpDst = m_pMaterial->m_lpGroups[g];
			lpDst.SetLen(lpSrc.Len());
			// Null goes in first because new can throw halfway: SetMode then deletes null
			// pointers, which does nothing, in place of unset ones.
			for (int i = 0; i < lpSrc.Len(); i++)
				lpDst[i] = nullptr;
			for (int i = 0; i < lpSrc.Len(); i++)
				lpDst[i] = new CMaterialEntry(*lpSrc[i]);
		}
	m_Name = _Other.m_Name;
	m_Params = (_Other.m_Params & ~uint32(3)) | uint32(Mode);
	m_Pitch = _Other.m_Pitch;
	m_PitchRandAmp = _Other.m_PitchRandAmp;
	m_Volume = _Other.m_Volume;
	m_VolumeRandAmp = _Other.m_VolumeRandAmp;
	return *this;
}

// ---------------------------------------------------------------------------------
// Parameters
// ---------------------------------------------------------------------------------
void CSC_SFXDesc::SetPriority(int32 _Priority)
{
	// Six bits are kept, in 26-31, so 0 to 63 come back unchanged and 64 is stored as 0.
	m_Params = (m_Params & 0x03FFFFFFu) | ((uint32(_Priority) & 0x3F) << 26);
}

void CSC_SFXDesc::SetAttnMinDist(fp32 _Dist)
{
	// The distance is cut to whole steps of 16: 100 gives 6, which GetAttnMinDist returns as 96.
	// Twelve bits reach 4095 steps, or 65520; a larger distance loses its high bits.
	m_Params = (m_Params & ~(0xFFFu << 2)) | ((uint32(int32(_Dist / 16.0f)) & 0xFFF) << 2);
}

void CSC_SFXDesc::SetAttnMaxDist(fp32 _Dist)
{
	m_Params = (m_Params & ~(0xFFFu << 14)) | ((uint32(int32(_Dist / 16.0f)) & 0xFFF) << 14);
}

// ---------------------------------------------------------------------------------
// Waves
// ---------------------------------------------------------------------------------
namespace
{
void AppendIndex(TThinArray<int16>& _liWaves, int _iLocal)
{
	const int n = _liWaves.Len();
	_liWaves.SetLen(n + 1);
	_liWaves[n] = int16(_iLocal);
}

// A random position in a list of _Len (two or more) waves.
int RandomPosition(int _Len)
{
	// With four waves, a random value of 16384 gives position 2, while 32767 scales to about 4.0,
	// which can be one past the end; the next line brings that back to 3.
	int Pos = int(fp32(MRTC_Rand()) * (1.0f / 32767.0f) * fp32(_Len));
	return (Pos > _Len - 1) ? _Len - 1 : Pos;
}

// Packs a material pick the way GetWaveId unpacks it: wave 2 of entry 5 in group 3 is 512 + 192 +
// 5 = 709. The entry must stay below 64, or its bits run into the group's.
int EntryNumber(int _iWave, int _iGroup, int _iEntry)
{
	return int(uint16((_iWave << 8) | (_iGroup << 6) | _iEntry));
}
} // namespace

void CSC_SFXDesc::AddWave(int _iLocal)
{
	if (GetMode() != SFXDESC_MODE_NORMAL)
		ThrowError("AddWave", "Waves of a normal description added in another mode.");
	if (_iLocal >= 0)
		AppendIndex(m_pNormal->m_liWaves, _iLocal);
}

CSC_SFXDesc::CMaterialEntry* CSC_SFXDesc::GetMaterialEntry(int _Material, bool _bCreate)
{
	if (GetMode() != SFXDESC_MODE_MATERIAL)
		ThrowError("GetMaterialEntry", "Material waves asked of a description in another mode.");
	const uint8 Material = uint8(_Material);
	if (Material == 0)
		return nullptr;
	// The low two bits choose the group, so one list of the four is searched: 23 is in group 3, 20
	// in group 0.
	TThinArray<CMaterialEntry*>& lpGroup = m_pMaterial->m_lpGroups[Material & 3];
	for (int i = 0; i < lpGroup.Len(); i++)
		if (lpGroup[i]->m_Material == Material)
			return lpGroup[i];
	if (!_bCreate)
		return nullptr;
	CMaterialEntry* pEntry = new CMaterialEntry;
	pEntry->m_Material = Material;
	const int n = lpGroup.Len();
	try
	{
		lpGroup.SetLen(n + 1);
	}
	catch (CCException&)
	{
		delete pEntry;
		throw;
	}
	lpGroup[n] = pEntry;
	return pEntry;
}

void CSC_SFXDesc::AddMaterialWave(int _Material, int _iLocal)
{
	// This test comes before GetMaterialEntry so that a dropped index does not leave an empty
	// entry behind, which GetPlayWaveId could then pick as the default.
	if (_iLocal < 0)
		return;
	CMaterialEntry* pEntry = GetMaterialEntry(_Material, true);
	if (pEntry)
		AppendIndex(pEntry->m_liWaves, _iLocal);
}

int CSC_SFXDesc::GetWaveId(int _iEntry) const
{
	int iLocal = -1;
	if (GetMode() == SFXDESC_MODE_NORMAL)
	{
		if (_iEntry >= m_pNormal->m_liWaves.Len())
			return -1;
		iLocal = m_pNormal->m_liWaves[_iEntry];
	}
	else if (GetMode() == SFXDESC_MODE_MATERIAL)
	{
		// Undoes EntryNumber: 709 gives position 5, group 3 and wave 2. Position and wave are then
		// checked against the lists, since the number may be older than the lists or come from
		// another description.
		const int iPos = _iEntry & 63;
		const int iGroup = (_iEntry >> 6) & 3;
		const int iWave = int(int8(uint8(_iEntry >> 8)));
		const TThinArray<CMaterialEntry*>& lpGroup = m_pMaterial->m_lpGroups[iGroup];
		if (iPos >= lpGroup.Len() || iWave < 0 || iWave >= lpGroup[iPos]->m_liWaves.Len())
			return -1;
		iLocal = lpGroup[iPos]->m_liWaves[iWave];
	}
	if (iLocal < 0 || !m_pWaveContainer)
		return -1;
	return int16(m_pWaveContainer->GetWaveID(iLocal));
}

int CSC_SFXDesc::GetNumWaves() const
{
	if (GetMode() == SFXDESC_MODE_NORMAL)
		return m_pNormal->m_liWaves.Len();
	if (GetMode() != SFXDESC_MODE_MATERIAL)
		return 0;
	int n = 0;
	for (const auto& lpGroup : m_pMaterial->m_lpGroups)
		for (int i = 0; i < lpGroup.Len(); i++)
			n += lpGroup[i]->m_liWaves.Len();
	return int(int16(n));
}

int CSC_SFXDesc::EnumWaves(int16* _piEntries, int _Max) const
{
	if (_Max <= 0)
		return 0;
	int n = 0;
	if (GetMode() == SFXDESC_MODE_NORMAL)
	{
		for (int i = 0; i < m_pNormal->m_liWaves.Len() && n < _Max; i++)
			_piEntries[n++] = int16(i);
	}
	else if (GetMode() == SFXDESC_MODE_MATERIAL)
	{
		for (int g = 0; g < 4; g++)
		{
			const TThinArray<CMaterialEntry*>& lpGroup = m_pMaterial->m_lpGroups[g];
			for (int e = 0; e < lpGroup.Len(); e++)
				for (int w = 0; w < lpGroup[e]->m_liWaves.Len() && n < _Max; w++)
					_piEntries[n++] = int16(EntryNumber(w, g, e));
		}
	}
	return n;
}

int CSC_SFXDesc::GetPlayWaveId()
{
	if (GetMode() == SFXDESC_MODE_MATERIAL)
		return GetPlayWaveId(0);
	if (GetMode() != SFXDESC_MODE_NORMAL)
		return -1;
	const int Len = m_pNormal->m_liWaves.Len();
	// A single wave has to repeat, so m_iLastPlayed is left alone. An empty list also gets 0,
	// which GetWaveId then answers with -1.
	if (Len < 2)
		return 0;
	int Pos = RandomPosition(Len);
	// A repeat moves on to the next position and wraps at the end: with three waves and 2 played
	// last, another 2 becomes 0.
	if (Pos == m_pNormal->m_iLastPlayed)
		Pos = (Pos + 1) % Len;
	m_pNormal->m_iLastPlayed = int16(Pos);
	return Pos;
}

// Tries the exact material, then its tens, then a default entry, and packs the result for
// GetWaveId. Being const, it remembers no last pick, so the same wave may come twice in a row,
// unlike in normal mode.
int CSC_SFXDesc::GetPlayWaveId(int _Material) const
{
	if (GetMode() != SFXDESC_MODE_MATERIAL)
		return -1;
	auto Find = [this](uint8 _Mat, int& _iPos) -> const CMaterialEntry* {
		const TThinArray<CMaterialEntry*>& lpGroup = m_pMaterial->m_lpGroups[_Mat & 3];
		for (int i = 0; i < lpGroup.Len(); i++)
			if (lpGroup[i]->m_Material == _Mat)
			{
				if (i >= 63)
					MRTC_AssertReport("Too many materials");
				_iPos = i;
				return lpGroup[i];
			}
		return nullptr;
	};

	uint8 Material = uint8(_Material);
	int iPos = 0;
	int iGroup = Material & 3;
	const CMaterialEntry* pEntry = (Material != 0) ? Find(Material, iPos) : nullptr;
	if (!pEntry)
	{
		// The group has to be worked out again from the rounded number: 23 is sought in group 3,
		// then 20 in group 0. Materials 1 to 9 round to 0, which has no entry, and go straight to
		// the default.
		Material = uint8((Material / 10) * 10);
		iGroup = Material & 3;
		pEntry = (Material != 0) ? Find(Material, iPos) : nullptr;
	}
	if (!pEntry)
	{
		// The default: the first entry of the last group that has entries.
		for (int g = 0; g < 4; g++)
			if (m_pMaterial->m_lpGroups[g].Len())
			{
				// The loop goes on after a hit, so a later group replaces an earlier one: with
				// entries in groups 0 and 2, group 2 supplies the default.
				pEntry = m_pMaterial->m_lpGroups[g][0];
				iGroup = g;
				iPos = 0;
			}
		if (!pEntry)
			return -1;
	}
	const int Len = pEntry->m_liWaves.Len();
	const int iWave = (Len < 2) ? 0 : RandomPosition(Len);
	return EntryNumber(iWave, iGroup, iPos & 63);
}

// ---------------------------------------------------------------------------------
// Stored form
// ---------------------------------------------------------------------------------
void CSC_SFXDesc::Write(CCFile* _pFile, CWaveContainer_Plain* _pWC) const
{
	const int Mode = GetMode();
	if (Mode != SFXDESC_MODE_NORMAL && Mode != SFXDESC_MODE_MATERIAL)
		ThrowError("Write", "Can't save sound description that has a diffrent mode than normal or material");
	// The order of the fields from here on is the one Read expects for 0x104, so a change to
	// either method needs the same change in the other.
	_pFile->WriteLE(uint32(SFXDESC_VERSION));
	m_Name.Write(_pFile);
	_pFile->WriteLE(uint8(Mode));
	if (Mode == SFXDESC_MODE_NORMAL)
	{
		const TThinArray<int16>& liWaves = m_pNormal->m_liWaves;
		_pFile->WriteLE(int16(liWaves.Len()));
		for (int i = 0; i < liWaves.Len(); i++)
			_pWC->GetName(liWaves[i]).Write(_pFile);
	}
	else
	{
		int nEntries = 0;
		for (const auto& lpGroup : m_pMaterial->m_lpGroups)
			nEntries += lpGroup.Len();
		// The group is not stored, since Read finds it from the material's low two bits. Entries
		// go out group by group in list order, so each group is rebuilt in the same order.
		_pFile->WriteLE(int16(nEntries));
		for (const auto& lpGroup : m_pMaterial->m_lpGroups)
			for (int e = 0; e < lpGroup.Len(); e++)
			{
				const CMaterialEntry* pEntry = lpGroup[e];
				_pFile->WriteLE(pEntry->m_Material);
				_pFile->WriteLE(uint16(pEntry->m_liWaves.Len()));
				for (int w = 0; w < pEntry->m_liWaves.Len(); w++)
					_pWC->GetName(pEntry->m_liWaves[w]).Write(_pFile);
			}
	}
	_pFile->WriteLE(m_Params);
	_pFile->WriteLE(m_Pitch);
	_pFile->WriteLE(m_PitchRandAmp);
	_pFile->WriteLE(m_Volume);
	_pFile->WriteLE(m_VolumeRandAmp);
}

namespace
{
// A count read from the file that cannot fit in what the file still holds (each item
// takes at least _ItemBytes) is refused before anything is read for it.
void CheckCount(CSC_SFXDesc* _pDesc, CCFile* _pFile, int _Count, int _ItemBytes)
{
	if (_Count < 0 || int64(_Count) * _ItemBytes > _pFile->RemainingBytes())
		throw CCException(_pDesc, "Read", MRTC_LOCATION,
			CStr("Sound description '%s' claims %d entries; the file cannot hold them.", _pDesc->m_Name.Str(), _Count).Str(), 0);
}

// The local index of a named wave that has a global ID, or -1.
int ResolveWave(CWaveContainer_Plain* _pWC, const CStr& _Name)
{
	const int iLocal = _pWC ? _pWC->GetIndex(_Name.Str()) : -1;
	if (iLocal < 0 || _pWC->GetWaveID(iLocal) < 0)
		return -1;
	return iLocal;
}
} // namespace

void CSC_SFXDesc::Read(CCFile* _pFile, CWaveContainer_Plain* _pWC)
{
	m_pWaveContainer = _pWC;
	uint32 Version;
	_pFile->ReadLE(Version);
	if (Version == 0x102)
	{
		SetMode(SFXDESC_MODE_NONE);
		SetMode(SFXDESC_MODE_NORMAL);
		m_Name.Read(_pFile);
		int16 Count;
		uint16 MaxDist, MinDist, Skip;
		uint8 Priority, Skip8;
		_pFile->ReadLE(Count);
		_pFile->ReadLE(MaxDist);
		_pFile->ReadLE(MinDist);
		_pFile->ReadLE(Skip);
		_pFile->ReadLE(Skip);
		_pFile->ReadLE(Priority);
		_pFile->ReadLE(m_Pitch);
		_pFile->ReadLE(m_PitchRandAmp);
		_pFile->ReadLE(m_Volume);
		_pFile->ReadLE(m_VolumeRandAmp);
		_pFile->ReadLE(Skip8);
		_pFile->ReadLE(Skip8);
		// The stored distances are already in steps of 16, so they go into their bit fields as
		// they are and not through the setters, which would divide again.
		m_Params = (m_Params & 3) | (uint32(MinDist & 0xFFF) << 2) | (uint32(MaxDist & 0xFFF) << 14);
		SetPriority(Priority);
		if (Count < 0)
			CheckCount(this, _pFile, Count, 0);
		// No names are stored: every entry is the wave of the description's own name.
		// The record's bytes bound nothing, so the count is bounded by the waves the
		// container holds.
		const int nWaves = _pWC ? _pWC->GetWaveCount() : 0;
		if (Count > nWaves)
			throw CCException(this, "Read", MRTC_LOCATION,
				CStr("Sound description '%s' claims %d entries; its container holds %d waves.", m_Name.Str(), int(Count), nWaves).Str(), 0);
		for (int i = 0; i < Count; i++)
		{
			const int iLocal = ResolveWave(_pWC, m_Name);
			if (iLocal < 0)
				ConsoleWriteL(CStr("\xA7" "cf80WARNING: Sound references undefined waveform '%s'.", m_Name.Str()));
			else
				AddWave(iLocal);
		}
		return;
	}
	if (Version != 0x103 && Version != 0x104)
		ThrowError("Read", CStr("Unsupported SFX-Description version (%.4x)", Version).Str());

	m_Name.Read(_pFile);
	uint8 Mode;
	_pFile->ReadLE(Mode);
	if (Mode != SFXDESC_MODE_NORMAL && Mode != SFXDESC_MODE_MATERIAL)
		ThrowError("Read", "Strange mode requested to sfxdesc, bailing.");
	SetMode(SFXDESC_MODE_NONE);
	SetMode(Mode);
	int16 Count;
	_pFile->ReadLE(Count);
	if (Mode == SFXDESC_MODE_NORMAL)
	{
		CheckCount(this, _pFile, Count, 4);
		for (int i = 0; i < Count; i++)
		{
			CStr Name;
			Name.Read(_pFile);
			const int iLocal = ResolveWave(_pWC, Name);
			if (iLocal < 0)
				ConsoleWriteL("\xA7" "cf80WARNING: Sound references undefined waveform .");
			else
				AddWave(iLocal);
		}
	}
	else
	{
		CheckCount(this, _pFile, Count, 3);
		for (int e = 0; e < Count; e++)
		{
			uint8 Material;
			int16 nWaves;
			_pFile->ReadLE(Material);
			_pFile->ReadLE(nWaves);
			CheckCount(this, _pFile, nWaves, 4);
			// The entry is made even if none of its names resolve, so it keeps its place in the
			// group. For material 0 nothing is made, yet its names are still read below so that
			// the next entry starts at the right byte.
			GetMaterialEntry(Material, true);
			for (int w = 0; w < nWaves; w++)
			{
				CStr Name;
				Name.Read(_pFile);
				const int iLocal = ResolveWave(_pWC, Name);
				if (iLocal < 0)
					ConsoleWriteL("\xA7" "cf80WARNING: Sound references undefined waveform.");
				else
					AddMaterialWave(Material, iLocal);
			}
		}
	}
	if (Version == 0x104)
	{
		uint32 Params;
		_pFile->ReadLE(Params);
		// The mode bits of the stored word give way to the mode already set from the mode byte, so
		// they match the parameter object that SetMode created.
		m_Params = (Params & ~uint32(3)) | uint32(GetMode());
	}
	else
	{
		uint16 MaxDist, MinDist;
		uint8 Priority;
		_pFile->ReadLE(MaxDist);
		_pFile->ReadLE(MinDist);
		_pFile->ReadLE(Priority);
		m_Params = (m_Params & 3) | (uint32(MinDist & 0xFFF) << 2) | (uint32(MaxDist & 0xFFF) << 14);
		SetPriority(Priority);
	}
	_pFile->ReadLE(m_Pitch);
	_pFile->ReadLE(m_PitchRandAmp);
	_pFile->ReadLE(m_Volume);
	_pFile->ReadLE(m_VolumeRandAmp);
}

// ---------------------------------------------------------------------------------
// CSC_ReverbParams
// ---------------------------------------------------------------------------------
void CSC_ReverbParams::SetDefault()
{
	// The constructor does nothing but call this, so each field must get its value here; a field
	// added to the class needs a line too.
	m_Room = -10000;
	m_RoomHF = 0;
	m_RoomRolloffFactor = 0.0f;
	m_DecayTime = 1.0f;
	m_DecayHFRatio = 0.5f;
	m_Reflections = -10000;
	m_ReflectionsDelay = 0.02f;
	m_Reverb = -10000;
	m_ReverbDelay = 0.04f;
	m_Diffusion = 100.0f;
	m_Density = 100.0f;
	m_HFReference = 5000.0f;
}
