// The texture-container builder: the build-script commands that collect image files
// into one editable texture container, optionally quantise it to one palette, and
// write its image list into a data file opened with the DFile_ commands, or write it
// as a WAD archive. One container is open at a time; file names follow the data-file
// builder's path rule.
#ifndef MBUILDRS_XTC_H
#define MBUILDRS_XTC_H

#include "MBuildrs.h"
#include "Raster/MTextureContainer_Plain.h"

class CBuilder_XTC : public CConsoleClient
{
	MRTC_DECLARE;

public:
	CDataFileBuilder* m_pDataFileBuilder;   // not owned: the path rule and the data files
	spCTextureContainer_Plain m_spContainer; // the open container, or null
	bool m_bAddedToConsole;

	// With _bAddToConsole, adds itself to "SYSTEM.CONSOLE" (as CDataFileBuilder does);
	// without, the caller registers it with a parser and unregisters it before
	// destroying it. _pDataFileBuilder must outlive the builder.
	CBuilder_XTC(CDataFileBuilder* _pDataFileBuilder, bool _bAddToConsole = true);
	// Leaves the console when it joined it; an open container is released unwritten.
	~CBuilder_XTC();
	CBuilder_XTC(const CBuilder_XTC&) = delete;
	CBuilder_XTC& operator=(const CBuilder_XTC&) = delete;

	// "XTC_Begin()", "XTC_End()", "XTC_Finalize(<i_expr>)", "XTC_AddTexture(<str_expr>,
	// <str_expr>)", "XTC_AddTexture(<str_expr>, <str_expr>, <i_expr>)",
	// "XTC_WriteImageList(<i_expr>, <i_expr>)", "XTC_WriteWAD(<str_expr>)",
	// "XTC_Quantize(<i_expr>)" and "XTC_GetNumTextures()" (integer result), all
	// eCallType_Args.
	void Register(CParser& _Parser) override;

	// Command handlers. Every command but XTC_Begin needs an open container ("No XTC
	// created."); XTC_Begin needs none ("Begin already performed.").
	void XTC_Begin(const CScriptArgs& _Args, NumStrValue& _Result);
	void XTC_End(const CScriptArgs& _Args, NumStrValue& _Result);
	void XTC_Finalize(const CScriptArgs& _Args, NumStrValue& _Result);
	// Name, image file, conversion mode (CTC_TEXTURECONVERT_*; 0 in the two-argument form).
	void XTC_AddTexture(const CScriptArgs& _Args, NumStrValue& _Result);
	void XTC_AddTexture2(const CScriptArgs& _Args, NumStrValue& _Result);
	// The container's image list into the data file of the handle in argument 0.
	void XTC_WriteImageList(const CScriptArgs& _Args, NumStrValue& _Result);
	void XTC_WriteWAD(const CScriptArgs& _Args, NumStrValue& _Result);
	// Below 0: one palette built over all images; else the palette of that texture's
	// description image.
	void XTC_Quantize(const CScriptArgs& _Args, NumStrValue& _Result);
	void XTC_GetNumTextures(const CScriptArgs& _Args, NumStrValue& _Result);

private:
	// The open container; "No XTC created." from _pFunction without one.
	CTextureContainer_Plain* Open(const char* _pFunction);
	void AddTexture(const CStr& _Name, const CStr& _File, int _Convert);
};

#endif
