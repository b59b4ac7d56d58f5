// The wave-container builder's script commands.
#include "MBuildrs_Zdk.h"

#include "Misc/MPlatform.h"
#include "Misc/MRegistry.h"
#include "Misc/MSubSystem.h"
#include "MRTC_Exception.h"
#include "MRTC_Misc.h"

// Drives the making of one wave container from script commands. ZDK_Begin creates it, the add
// commands fill it with waves and sound descriptions, and ZDK_End writes it to a file and closes
// it. Descriptions refer to waves by index, looked up by name when the description's list is read,
// so waves have to be added before the descriptions that use them. Plain descriptions get their
// waves in the same command; material descriptions are created empty and filled per material by a
// later command. Numeric values pass through the range helpers below before they are stored.
MRTC_IMPLEMENT_UNREGISTERED(CBuilder_Zdk, CConsoleClient);

namespace
{
// The largest values the description's fields hold: pitch bytes in 1/32, volume bytes
// in 1/255, distances in 12 bits of 16 units.
constexpr fp32 MAX_PITCH_FACTOR = 255.0f / 32.0f;
constexpr fp32 MAX_DISTANCE = 65535.0f;
// Pitch values above this skip PitchFactor altogether, so they cause no range warning;
// CreateSFXDesc stores fixed values for them.
constexpr fp32 UNCHECKED_PITCH = 800.0f;

// Logs the range warning of a value and returns it clamped to the range.
fp32 CheckRange(const char* _pWhat, const CStr& _Name, fp32 _Value, fp32 _Min, fp32 _Max)
{
	// Both limits are themselves allowed: with a range of 0 to 1, a value of 1.0 passes silently,
	// while 1.2 is logged and becomes 1.0.
	if (_Value < _Min)
	{
		LogToSystemLog(CStr("WARNING: %s for sound %s has a value(%f) lower than the allowed value of %f", _pWhat,
			_Name.Str(), double(_Value), double(_Min)));
		return _Min;
	}
	if (_Value > _Max)
	{
		LogToSystemLog(CStr("WARNING: %s for sound %s has a value(%f) larger than the allowed value of %f", _pWhat,
			_Name.Str(), double(_Value), double(_Max)));
		return _Max;
	}
	return _Value;
}

// A pitch in percent as a factor the byte holds; the range warning covers 0 to 790.
fp32 PitchFactor(const char* _pWhat, const CStr& _Name, fp32 _Percent)
{
	// Called for its warnings as well as its result, which is used only up to 790. A pitch of -5
	// becomes 0 and 100 gives a factor of 1.0. 795 is logged but still gives 7.95, and 800 gives
	// 8.0, which the last step cuts to 7.96875.
	const fp32 Checked = CheckRange(_pWhat, _Name, _Percent, 0.0f, 790.0f);
	// 790 to 800 pass with the warning and are kept as far as the byte reaches.
	const fp32 Percent = _Percent > 790.0f ? _Percent : Checked;
	const fp32 Factor = Percent * 0.01f;
	return Factor > MAX_PITCH_FACTOR ? MAX_PITCH_FACTOR : Factor;
}
} // namespace

CBuilder_Zdk::CBuilder_Zdk(CDataFileBuilder* _pDataFileBuilder, bool _bAddToConsole)
	: m_pDataFileBuilder(_pDataFileBuilder), m_bAddedToConsole(false)
{
	if (_bAddToConsole)
	{
		AddToConsole();
		m_bAddedToConsole = true;
	}
}

CBuilder_Zdk::~CBuilder_Zdk()
{
	if (m_bAddedToConsole)
	{
		try
		{
			RemoveFromConsole();
		}
		catch (CCException&)
		{
			// The console went first: there is nothing left to remove the commands from.
		}
	}
	m_spContainer = nullptr;
}

void CBuilder_Zdk::Register(CParser& _Parser)
{
	_Parser.RegCommand("ZDK_Begin()", &CBuilder_Zdk::ZDK_Begin, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("ZDK_End <str_expr>", &CBuilder_Zdk::ZDK_End, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("ZDK_AddWave(<str_expr>, <str_expr>)", &CBuilder_Zdk::ZDK_AddWave, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("ZDK_AddWaveStream(<str_expr>, <str_expr>)", &CBuilder_Zdk::ZDK_AddWaveStream, eCallType_Args,
		SCRIPT_TYPE_VOID);
	_Parser.RegCommand("ZDK_AddSFXDesc(<str_expr>, <str_expr>, <i_expr>, <f_expr>, <f_expr>, <f_expr>, <f_expr>, "
					   "<f_expr>, <f_expr>)",
		&CBuilder_Zdk::ZDK_AddSFXDesc, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("ZDK_AddMaterialSFXDesc(<str_expr>, <i_expr>, <f_expr>, <f_expr>, <f_expr>, <f_expr>, <f_expr>, "
					   "<f_expr>)",
		&CBuilder_Zdk::ZDK_AddMaterialSFXDesc, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("ZDK_AddWavesToMaterialSFXDesc(<str_expr>, <i_expr>, <str_expr>)",
		&CBuilder_Zdk::ZDK_AddWavesToMaterialSFXDesc, eCallType_Args, SCRIPT_TYPE_VOID);
	_Parser.RegCommand("ZDK_GetNumWaves()", &CBuilder_Zdk::ZDK_GetNumWaves, eCallType_Args, SCRIPT_TYPE_INT);
	_Parser.RegCommand("ZDK_GetNumSFXDesc()", &CBuilder_Zdk::ZDK_GetNumSFXDesc, eCallType_Args, SCRIPT_TYPE_INT);
}

CStr CBuilder_Zdk::GetWaveCodec(bool _bStream)
{
	ISystemServices* pSystem = MSystem_GetServices();
	CRegistry* pRegistry = pSystem ? pSystem->GetRegistry() : nullptr;
	if (!pRegistry)
		return CStr();
	// Without a registry value the platform counts as PC. The value is read again for each wave,
	// so a change in the registry affects only waves added afterwards.
	switch (pRegistry->GetValuei("ZDK\\PLATFORM", ZDK_PLATFORM_PC))
	{
	case ZDK_PLATFORM_PC: return CStr("VORB");
	// The only platform where the stream flag changes the codec.
	case ZDK_PLATFORM_XBOX: return CStr(_bStream ? "VORB" : "XACM");
	case ZDK_PLATFORM_PS2: return CStr("SPU2");
	case ZDK_PLATFORM_GAMECUBE: return CStr("Cube");
	default: return CStr();
	}
}

// ---------------------------------------------------------------------------------
// Container commands
// ---------------------------------------------------------------------------------
void CBuilder_Zdk::ZDK_Begin(const CScriptArgs&, NumStrValue&)
{
	if (m_spContainer)
		ThrowError("ZDK_Begin", "Begin already performed.");
	m_spContainer = new CWaveContainer_Plain;
	if (!m_spContainer)
		ThrowMemError("ZDK_Begin");
}

void CBuilder_Zdk::ZDK_End(const CScriptArgs& _Args, NumStrValue&)
{
	if (!m_spContainer)
		ThrowError("ZDK_End", "No ZDK created.");
	// Resolved while the container is still held by the member, so a path that throws leaves it
	// open and ZDK_End can be repeated.
	const CStr Path = m_pDataFileBuilder->ResolvePath(_Args.GetStr(0));
	// The container is closed even when writing fails: the next Begin starts afresh.
	spCWaveContainer_Plain spContainer = m_spContainer;
	// The local pointer now keeps the container alive until the function returns or WriteZdk
	// throws.
	m_spContainer = nullptr;
	spContainer->WriteZdk(Path);
}

void CBuilder_Zdk::AddWave(const CScriptArgs& _Args, bool _bStream)
{
	// Shared by both wave commands, so a missing container is reported as ZDK_AddWave for streams
	// too.
	if (!m_spContainer)
		ThrowError("ZDK_AddWave", "No ZDK created.");
	const CStr Name = _Args.GetStr(0);
	const CStr File = m_pDataFileBuilder->ResolvePath(_Args.GetStr(1));
	LogToSystemLog(CStr("Reading wave '%s'", File.Str()));
	const CStr Codec = GetWaveCodec(_bStream);
	// Waves and streams go through the same call; they differ in the final flag and, on Xbox, in
	// the codec.
	m_spContainer->AddWaveTable(File, Name, Codec.Str(), 1.0f, 1.0f, 0.0f, _bStream ? 1 : 0);
}

void CBuilder_Zdk::ZDK_AddWave(const CScriptArgs& _Args, NumStrValue&)
{
	AddWave(_Args, false);
}

void CBuilder_Zdk::ZDK_AddWaveStream(const CScriptArgs& _Args, NumStrValue&)
{
	AddWave(_Args, true);
}

void CBuilder_Zdk::ZDK_GetNumWaves(const CScriptArgs&, NumStrValue& _Result)
{
	if (!m_spContainer)
		ThrowError("ZDK_GetNumWaves", "No ZDK created.");
	_Result.SetInt(m_spContainer->GetWaveCount());
}

void CBuilder_Zdk::ZDK_GetNumSFXDesc(const CScriptArgs&, NumStrValue& _Result)
{
	if (!m_spContainer)
		ThrowError("ZDK_GetNumSFXDesc", "No ZDK created.");
	_Result.SetInt(m_spContainer->GetSFXCount());
}

// ---------------------------------------------------------------------------------
// Sound-effect descriptions
// ---------------------------------------------------------------------------------
CSC_SFXDesc* CBuilder_Zdk::CreateSFXDesc(const CStr& _Name, int _Mode, int32 _Priority, fp32 _Pitch,
	fp32 _PitchRndAmp, fp32 _Volume, fp32 _VolumeRndAmp, fp32 _AttnMaxDist, fp32 _AttnMinDist)
{
	// Checked here as well because ZDK_AddMaterialSFXDesc relies on this test and has none of its
	// own.
	if (!m_spContainer)
		ThrowError("CreateSFXDesc", "No ZDK created.");
	if (_Name.Len() == 0)
		ThrowError("CreateSFXDesc", "Empty sound-name.");
	// The limit is inclusive: 23 characters pass and 24 are an error. Names are refused rather
	// than cut, since descriptions are found by name later.
	if (_Name.Len() > MAX_NAME_LEN)
		ThrowError("CreateSFXDesc", (CStr("Too long sound-name ") + _Name).Str());

	// Filled completely as a local before it is added, so an error in the checks above leaves no
	// half-made description in the container.
	CSC_SFXDesc Desc;
	Desc.m_Name = _Name;
	Desc.SetMode(_Mode);
	Desc.SetWaveContatiner(m_spContainer);

	// A pitch above 800 is taken as "not given": normal speed, no random spread.
	Desc.SetPitch(_Pitch <= UNCHECKED_PITCH ? PitchFactor("Pitch", _Name, _Pitch) : 1.0f);
	// The same limit applies to the spread, but the fallback is 0: an amplitude of 900 stores no
	// spread, while 10 stores 0.1.
	Desc.SetPitchRandAmp(_PitchRndAmp <= UNCHECKED_PITCH ? PitchFactor("PitchRndAmp", _Name, _PitchRndAmp) : 0.0f);
	Desc.SetVolume(CheckRange("Volume", _Name, _Volume, 0.0f, 1.0f));
	Desc.SetVolumeRandAmp(CheckRange("VolumeRndAmp", _Name, _VolumeRndAmp, 0.0f, 1.0f));
	Desc.SetAttnMaxDist(CheckRange("AttnMaxDist", _Name, _AttnMaxDist, 0.0f, MAX_DISTANCE));
	Desc.SetAttnMinDist(CheckRange("AttnMinDist", _Name, _AttnMinDist, 0.0f, MAX_DISTANCE));
	// Keeps the low six bits, so priorities wrap instead of being clamped: 63 stays 63, 64 becomes
	// 0 and 70 becomes 6.
	Desc.SetPriority(_Priority & 63);

	// Adds the values as passed in, not the clamped ones. This only warns: 0.8 and 0.3 add up to
	// 1.1 and are both stored unchanged.
	const fp32 Sum = _Volume + _VolumeRndAmp;
	if (Sum > 1.0f)
		LogToSystemLog(CStr("WARNING: %s has a Volume and VolumeRndAmp that adds up to %f, when it should only add up to 1.0",
			_Name.Str(), double(Sum)));

	m_spContainer->AddSFXDesc(Desc);
	// Fetched back by name because Desc is a local that ends with this call, and callers go on to
	// add waves to the stored entry.
	return m_spContainer->GetSFXDesc(m_spContainer->GetSFXDescIndex(_Name.Str()));
}

void CBuilder_Zdk::AddWaveList(CSC_SFXDesc* _pDesc, int _Material, CStr _List)
{
	const char* pFunction = "ZDK_AddWavesToMaterialSFXDesc";
	// Takes one name off the front per pass. "a;b;" gives a and b and then ends, so one trailing
	// separator is accepted, while ";a" and "a;;b" raise the empty-name error. Waves appended
	// before an error stay in the description.
	while (_List.Len() > 0)
	{
		const int iSep = _List.Find(";");
		const CStr Piece = iSep < 0 ? _List : _List.Left(iSep);
		// Shortened before the checks, so the skip below still moves on to the next name; the
		// error texts show what remains after the current piece.
		_List = iSep < 0 ? CStr() : _List.SubStrFrom(iSep + 1);
		if (Piece.Len() == 0)
			ThrowError(pFunction, (CStr("Empty subwave-name in ") + _List).Str());
		if (Piece.Len() > MAX_NAME_LEN)
			ThrowError(pFunction, (CStr("Too long wave-name ") + _List + ", " + Piece).Str());
		const int iWave = m_spContainer->GetIndex(Piece.Str());
		if (iWave < 0)
		{
			LogToSystemLog(CStr("WARNING: Something references undefined waveform ") + Piece + ".");
			continue;
		}
		if (_Material < 0)
			_pDesc->AddWave(iWave);
		else
			_pDesc->AddMaterialWave(_Material, iWave);
	}
}

void CBuilder_Zdk::ZDK_AddSFXDesc(const CScriptArgs& _Args, NumStrValue&)
{
	const CStr Name = _Args.GetStr(0);
	const CStr Waves = _Args.GetStr(1);
	// An empty list would pass through AddWaveList without an error, so it is refused here, before
	// a description is created.
	if (Waves.Len() == 0)
		ThrowError("ZDK_AddSFXDesc", "Empty wave-name.");
	// Has to come before the duplicate test, which uses the container.
	if (!m_spContainer)
		ThrowError("ZDK_AddSFXDesc", "No ZDK created.");
	if (m_spContainer->GetSFXDescIndex(Name.Str()) >= 0)
		ThrowError("ZDK_AddSFXDesc", CStr("SFXDesc already exists. '%s'", Name.Str()).Str());
	CSC_SFXDesc* pDesc = CreateSFXDesc(Name, SFXDESC_MODE_NORMAL, _Args.GetInt(2), _Args.GetFloat(3), _Args.GetFloat(4),
		_Args.GetFloat(5), _Args.GetFloat(6), _Args.GetFloat(7), _Args.GetFloat(8));
	// The -1 selects the plain wave list. The description is already in the container by now, so
	// an error in the list leaves it there.
	AddWaveList(pDesc, -1, Waves);
}

void CBuilder_Zdk::ZDK_AddMaterialSFXDesc(const CScriptArgs& _Args, NumStrValue&)
{
	// There is no wave list among the arguments, so the numbers start at index 1 instead of 2 as
	// in ZDK_AddSFXDesc.
	CreateSFXDesc(_Args.GetStr(0), SFXDESC_MODE_MATERIAL, _Args.GetInt(1), _Args.GetFloat(2), _Args.GetFloat(3),
		_Args.GetFloat(4), _Args.GetFloat(5), _Args.GetFloat(6), _Args.GetFloat(7));
}

void CBuilder_Zdk::ZDK_AddWavesToMaterialSFXDesc(const CScriptArgs& _Args, NumStrValue&)
{
	const char* pFunction = "ZDK_AddWaveToMaterialSFXDesc";
	if (!m_spContainer)
		ThrowError(pFunction, "No ZDK created.");
	const CStr Name = _Args.GetStr(0);
	const int32 Material = _Args.GetInt(1);
	CSC_SFXDesc* pDesc = m_spContainer->GetSFXDesc(m_spContainer->GetSFXDescIndex(Name.Str()));
	// Waves for a description that does not exist would be dropped without a word.
	if (!pDesc)
		ThrowError(pFunction, CStr("SFXDesc not found. '%s'", Name.Str()).Str());
	// A plain description keeps its waves in one list, so per-material waves are accepted only for
	// descriptions made by ZDK_AddMaterialSFXDesc.
	if (pDesc->GetMode() != SFXDESC_MODE_MATERIAL)
		ThrowError(pFunction, (CStr("Sound description is not in material mode.") + Name).Str());
	if (!pDesc->GetMaterialEntry(Material, true))
		ThrowError(pFunction, (CStr("Sound description has no wave holder.") + Name).Str());
	AddWaveList(pDesc, Material, _Args.GetStr(2));
}
