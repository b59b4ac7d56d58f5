// Plain libjpeg calls, without the engine: the reference the JPEG tests compare the
// engine's reader and writer with, and the peer of its benchmark. Both use libjpeg's
// own memory source and destination and its standard error manager (which ends the
// process on an error: only for streams these programs make themselves).
#ifndef PLAINJPEG_H
#define PLAINJPEG_H

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <jpeglib.h>

namespace NPlainJpeg
{
// Encodes _w x _h interleaved samples of _nComp components in _Space at _Quality
// (baseline, all tables) into a block that *_ppOut points to and the caller frees
// with free(); *_pSize is its length.
inline void Encode(int _w, int _h, int _nComp, J_COLOR_SPACE _Space, const unsigned char* _pSamples, int _Quality,
	unsigned char** _ppOut, unsigned long* _pSize)
{
	jpeg_compress_struct Info;
	jpeg_error_mgr Err;
	Info.err = jpeg_std_error(&Err);
	jpeg_create_compress(&Info);
	*_ppOut = nullptr;
	*_pSize = 0;
	jpeg_mem_dest(&Info, _ppOut, _pSize);
	Info.image_width = JDIMENSION(_w);
	Info.image_height = JDIMENSION(_h);
	Info.input_components = _nComp;
	Info.in_color_space = _Space;
	jpeg_set_defaults(&Info);
	jpeg_set_quality(&Info, _Quality, TRUE);
	jpeg_start_compress(&Info, TRUE);
	while (Info.next_scanline < Info.image_height)
	{
		JSAMPROW Row = const_cast<unsigned char*>(_pSamples) + size_t(Info.next_scanline) * _w * _nComp;
		jpeg_write_scanlines(&Info, &Row, 1);
	}
	jpeg_finish_compress(&Info);
	jpeg_destroy_compress(&Info);
}

// Decodes a stream in libjpeg's default output colour space into _lSamples (rows of
// interleaved components, red first; resized to fit, so a buffer used again is not
// allocated again).
inline void Decode(const unsigned char* _pData, size_t _Size, std::vector<unsigned char>& _lSamples)
{
	jpeg_decompress_struct Info;
	jpeg_error_mgr Err;
	Info.err = jpeg_std_error(&Err);
	jpeg_create_decompress(&Info);
	jpeg_mem_src(&Info, _pData, (unsigned long)_Size);
	jpeg_read_header(&Info, TRUE);
	jpeg_start_decompress(&Info);
	const size_t RowBytes = size_t(Info.output_width) * Info.output_components;
	_lSamples.resize(RowBytes * Info.output_height);
	while (Info.output_scanline < Info.output_height)
	{
		JSAMPROW Row = _lSamples.data() + Info.output_scanline * RowBytes;
		jpeg_read_scanlines(&Info, &Row, 1);
	}
	jpeg_finish_decompress(&Info);
	jpeg_destroy_decompress(&Info);
}
} // namespace NPlainJpeg

#endif
