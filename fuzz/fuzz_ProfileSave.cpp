// Reads arbitrary bytes as a profile save file: the signature check, and for a file
// that passes it (or, with the first byte's low bit set, the bytes re-signed so that
// it does) the payload's registry in its binary form, as the game context reads the
// level of a save. Any fault must be a CCException; a file the check accepts gives
// the payload it signed.
#include "WServerMod.h"

#include "MFile.h"
#include "MRTC_Exception.h"
#include "Misc/MRegistry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* _pData, size_t _Size)
{
	if (_Size > 65536)
		return 0;
	TList_Vector<uint8> lFile;
	lFile.SetLen(int(_Size));
	for (size_t i = 0; i < _Size; i++)
		lFile[int(i)] = _pData[i];
	if (_Size && (_pData[0] & 1))
	{
		// The bytes as a plain payload, signed: the registry reader gets them all.
		TList_Vector<uint8> lPlain;
		lPlain.SetLen(int(_Size));
		for (size_t i = 0; i < _Size; i++)
			lPlain[int(i)] = _pData[i];
		lFile = NQuorvelSave::Encode(lPlain);
	}
	try
	{
		TList_Vector<uint8> lPayload = NQuorvelSave::Decode(lFile);
		if (lPayload.Len() != lFile.Len() - 4)
			__builtin_trap();
		spCRegistry spReg = new CRegistry_Dynamic;
		TPtr<CCFile> spFile = new CCFile;
		spFile->Open(lPayload, FILEMODE_READ | FILEMODE_BINARY);
		spReg->Read(spFile);
		spFile->Close();
		(void)spReg->GetValue("LEVEL");
	}
	catch (CCException&)
	{
	}
	return 0;
}
