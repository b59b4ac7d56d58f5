// The font builder: build-script commands that read a bitmap font from a font script
// (a glyph sheet placed by rows and tables) or from a system-font definition, and write
// it into a data file opened with the DFile_ commands. One font is held at a time; a
// new read replaces it before reading starts.
#ifndef MBUILDRS_XFC_H
#define MBUILDRS_XFC_H

#include "MBuildrs.h"
#include "Raster/MRC_Font.h"

class CBuilder_XFC : public CConsoleClient
{
	MRTC_DECLARE;

public:
	CDataFileBuilder* m_pDataFileBuilder; // not owned: the path rule and the data files
	spCRC_Font m_spFont;                  // the font read last, or null
	bool m_bAddedToConsole;

	// With _bAddToConsole, adds itself to "SYSTEM.CONSOLE" (as CDataFileBuilder does);
	// without, the caller registers it with a parser and unregisters it before
	// destroying it. _pDataFileBuilder must outlive the builder.
	CBuilder_XFC(CDataFileBuilder* _pDataFileBuilder, bool _bAddToConsole = true);
	~CBuilder_XFC();
	CBuilder_XFC(const CBuilder_XFC&) = delete;
	CBuilder_XFC& operator=(const CBuilder_XFC&) = delete;

	// "XFC_ReadFontScript(<str_expr>)", "XFC_ReadFontScriptWin32(<str_expr>)" and
	// "XFC_WriteFont(<i_expr>, <i_expr>)", all eCallType_Args without a result.
	void Register(CParser& _Parser) override;

	void XFC_ReadFontScript(const CScriptArgs& _Args, NumStrValue& _Result);
	void XFC_ReadFontScriptWin32(const CScriptArgs& _Args, NumStrValue& _Result);
	// The font into the data file of the handle in argument 0 (argument 1 is not used);
	// "No font read." before a read.
	void XFC_WriteFont(const CScriptArgs& _Args, NumStrValue& _Result);

private:
	CRC_Font* NewFont(const char* _pFunction);
};

#endif
