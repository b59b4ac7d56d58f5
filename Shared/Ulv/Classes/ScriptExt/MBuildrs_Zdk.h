// The wave-container builder: the build-script commands that fill one wave container
// with sound files (each compressed with the codec of the platform in "ZDK\PLATFORM"),
// add sound-effect descriptions that use them (a plain wave list, or a wave list per
// material number), and write it as a wave-container file. One container is open at a
// time; file names follow the data-file builder's path rule.
//
// Codec by platform: PC "VORB" for waves and streams; Xbox "XACM" for waves, "VORB"
// for streams; PlayStation 2 "SPU2"; GameCube "Cube"; any other value an empty name
// (the container's compressor then picks its default).
#ifndef MBUILDRS_ZDK_H
#define MBUILDRS_ZDK_H

#include "MBuildrs.h"
#include "Sound/MWaveContainer.h"

class CBuilder_Zdk : public CConsoleClient
{
	MRTC_DECLARE;

public:
	enum
	{
		MAX_NAME_LEN = 23,
	};

	CDataFileBuilder* m_pDataFileBuilder;    // not owned: the run's path rule
	spCWaveContainer_Plain m_spContainer;    // the open container, or null
	bool m_bAddedToConsole;

	// With _bAddToConsole, adds itself to "SYSTEM.CONSOLE" (as CDataFileBuilder does);
	// without, the caller registers it with a parser and unregisters it before
	// destroying it. _pDataFileBuilder must outlive the builder.
	CBuilder_Zdk(CDataFileBuilder* _pDataFileBuilder, bool _bAddToConsole = true);
	// Leaves the console when it joined it; an open container is released unwritten.
	~CBuilder_Zdk();
	CBuilder_Zdk(const CBuilder_Zdk&) = delete;
	CBuilder_Zdk& operator=(const CBuilder_Zdk&) = delete;

	// "ZDK_Begin()", "ZDK_End <str_expr>", "ZDK_AddWave(<str_expr>, <str_expr>)",
	// "ZDK_AddWaveStream(<str_expr>, <str_expr>)", "ZDK_AddSFXDesc(...)",
	// "ZDK_AddMaterialSFXDesc(...)", "ZDK_AddWavesToMaterialSFXDesc(<str_expr>,
	// <i_expr>, <str_expr>)", "ZDK_GetNumWaves()" and "ZDK_GetNumSFXDesc()" (integer
	// results), all eCallType_Args.
	void Register(CParser& _Parser) override;

	// The codec names for the platform of "ZDK\PLATFORM" (empty without a system).
	static CStr GetWaveCodec(bool _bStream);

	// Command handlers; failures are CCExceptions, warnings go to the system log.
	void ZDK_Begin(const CScriptArgs& _Args, NumStrValue& _Result);
	void ZDK_End(const CScriptArgs& _Args, NumStrValue& _Result);
	void ZDK_AddWave(const CScriptArgs& _Args, NumStrValue& _Result);
	void ZDK_AddWaveStream(const CScriptArgs& _Args, NumStrValue& _Result);
	void ZDK_AddSFXDesc(const CScriptArgs& _Args, NumStrValue& _Result);
	void ZDK_AddMaterialSFXDesc(const CScriptArgs& _Args, NumStrValue& _Result);
	void ZDK_AddWavesToMaterialSFXDesc(const CScriptArgs& _Args, NumStrValue& _Result);
	void ZDK_GetNumWaves(const CScriptArgs& _Args, NumStrValue& _Result);
	void ZDK_GetNumSFXDesc(const CScriptArgs& _Args, NumStrValue& _Result);

	// Makes a description of the name and mode in the open container with the values
	// as given (pitch in percent, volume 0-1, distances in world units): values outside
	// their range are logged and clamped to what the description's fields hold; a
	// pitch (or pitch amplitude) above 800 is not checked and stores 1.0 (0). Returns
	// the stored description.
	CSC_SFXDesc* CreateSFXDesc(const CStr& _Name, int _Mode, int32 _Priority, fp32 _Pitch, fp32 _PitchRndAmp,
		fp32 _Volume, fp32 _VolumeRndAmp, fp32 _AttnMaxDist, fp32 _AttnMinDist);
	// Appends the waves of a ";"-separated list of names to mode 1's list (_Material
	// < 0) or to a material's list; names the container does not have are logged and
	// skipped.
	void AddWaveList(CSC_SFXDesc* _pDesc, int _Material, CStr _List);

private:
	void AddWave(const CScriptArgs& _Args, bool _bStream);
};

#endif
