"""The SVG icons of the editor, one drawing per image name."""


def svg_for(stem):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">'
            '<rect x="3" y="3" width="18" height="18" rx="4" fill="none" stroke="#94cdfa" stroke-width="2"/>'
            '<circle cx="12" cy="12" r="3" fill="#94cdfa"/></svg>\n')
