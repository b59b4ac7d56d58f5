// CSC_SFXDesc: a sound effect as the game plays it: a name, playback parameters
// (priority, attenuation distances, pitch, volume and their random spreads) and the
// waves it may use. Mode 1 (normal) holds one list of waves and plays one at random,
// never the same twice in a row; mode 2 (material) holds a list per material number,
// falling back to the material's tens (23 to 20) and then to a default entry.
//
// CSC_ReverbParams: the sound-environment block the game hands to the sound context.
#ifndef MSFXDESC_H
#define MSFXDESC_H

#include "Mrtc.h"
#include "MRTC_Str.h"
#include "MDA_ThinArray.h"

class CCFile;
class CWaveContainer_Plain;

enum
{
	SFXDESC_MODE_NONE = 0,
	SFXDESC_MODE_NORMAL = 1,
	SFXDESC_MODE_MATERIAL = 2,

	SFXDESC_VERSION = 0x104, // the stored form Write writes; Read also takes 0x102, 0x103
};

class CSC_SFXDesc : public CReferenceCount
{
public:
	class CNormalParams
	{
	public:
		int16 m_iLastPlayed = -1;
		TThinArray<int16> m_liWaves; // local wave indices of the container
	};

	class CMaterialEntry
	{
	public:
		uint8 m_Material = 0; // 1-255
		TThinArray<int16> m_liWaves;
	};

	class CMaterialParams
	{
	public:
		// Group g holds the entries of the materials m with m & 3 == g, in the order
		// they were added. Owned.
		TThinArray<CMaterialEntry*> m_lpGroups[4];
	};

	CStr m_Name;
	CWaveContainer_Plain* m_pWaveContainer; // not owned
	CNormalParams* m_pNormal;               // owned, mode 1 only
	CMaterialParams* m_pMaterial;           // owned, mode 2 only
	// Bits 0-1 mode, 2-13 minimum distance / 16, 14-25 maximum distance / 16, 26-31
	// priority.
	uint32 m_Params;
	uint8 m_Pitch;         // speed x 32
	uint8 m_PitchRandAmp;  // x 32
	uint8 m_Volume;        // x 255
	uint8 m_VolumeRandAmp; // x 255

	CSC_SFXDesc();
	~CSC_SFXDesc() override;
	CSC_SFXDesc(const CSC_SFXDesc&) = delete;
	// Copies the mode data and the parameters (not the container). A description in
	// mode 0 cannot be copied: "Can't copy SFXDesc in this mode".
	CSC_SFXDesc& operator=(const CSC_SFXDesc& _Other);

	int GetMode() const { return int(m_Params & 3); }
	// Discards the waves of the old mode and starts empty ones of the new.
	void SetMode(int _Mode);
	CNormalParams* GetNormalParams() { return m_pNormal; }
	CMaterialParams* GetMaterialParams() { return m_pMaterial; }
	void SetWaveContatiner(CWaveContainer_Plain* _pWC) { m_pWaveContainer = _pWC; }

	// Setters keep the low bits of the truncated value, unchecked (a pitch of 8 is 0).
	void SetPriority(int32 _Priority);
	int GetPriority() const { return int(m_Params >> 26); }
	void SetPitch(fp32 _Pitch) { m_Pitch = uint8(int32(_Pitch * 32.0f)); }
	fp32 GetPitch() const { return fp32(m_Pitch) * 0.03125f; }
	void SetPitchRandAmp(fp32 _Amp) { m_PitchRandAmp = uint8(int32(_Amp * 32.0f)); }
	fp32 GetPitchRandAmp() const { return fp32(m_PitchRandAmp) * 0.03125f; }
	void SetVolume(fp32 _Volume) { m_Volume = uint8(int32(_Volume * 255.0f)); }
	fp32 GetVolume() const { return fp32(m_Volume) / 255.0f; }
	void SetVolumeRandAmp(fp32 _Amp) { m_VolumeRandAmp = uint8(int32(_Amp * 255.0f)); }
	fp32 GetVolumeRandAmp() const { return fp32(m_VolumeRandAmp) / 255.0f; }
	void SetAttnMinDist(fp32 _Dist);
	fp32 GetAttnMinDist() const { return fp32(((m_Params >> 2) & 0xFFF) * 16); }
	void SetAttnMaxDist(fp32 _Dist);
	fp32 GetAttnMaxDist() const { return fp32(((m_Params >> 14) & 0xFFF) * 16); }

	// --- Waves ---
	// Mode 1: appends a local wave index (negative ones are dropped).
	void AddWave(int _iLocal);
	// Mode 2: the entry of a material, made when missing (null for material 0).
	CMaterialEntry* GetMaterialEntry(int _Material, bool _bCreate);
	// Mode 2: appends a local wave index to the material's list (material 0 and
	// negative indices are dropped).
	void AddMaterialWave(int _Material, int _iLocal);

	// The global wave ID of an entry number (mode 1: list position; mode 2: bits 0-5
	// entry position, 6-7 group, 8-15 wave position), or -1.
	int GetWaveId(int _iEntry) const;
	int GetNumWaves() const;
	// Writes up to _Max entry numbers, one per wave; the count written.
	int EnumWaves(int16* _piEntries, int _Max) const;
	// Mode 1: a random list position, never the last one again when there are two or
	// more. Mode 2: the pick for material 0. Otherwise -1.
	int GetPlayWaveId();
	// Mode 2: the entry number of a random wave of the material (see the header
	// comment for the fallbacks), -1 without entries or in another mode.
	int GetPlayWaveId(int _Material) const;

	// --- Stored form ---
	// Version 0x104; waves are stored by name. Only modes 1 and 2 can be saved.
	void Write(CCFile* _pFile, CWaveContainer_Plain* _pWC) const;
	// Versions 0x102 to 0x104. Names the container does not know are left out with a
	// console warning. Counts are checked against what the file still holds.
	void Read(CCFile* _pFile, CWaveContainer_Plain* _pWC);
};

typedef TPtr<CSC_SFXDesc> spCSC_SFXDesc;

class CSC_ReverbParams
{
public:
	int16 m_Room;
	int16 m_RoomHF;
	fp32 m_RoomRolloffFactor;
	fp32 m_DecayTime;
	fp32 m_DecayHFRatio;
	int16 m_Reflections;
	fp32 m_ReflectionsDelay;
	int16 m_Reverb;
	fp32 m_ReverbDelay;
	fp32 m_Diffusion;
	fp32 m_Density;
	fp32 m_HFReference;

	CSC_ReverbParams() { SetDefault(); }
	void SetDefault();
};

#endif
